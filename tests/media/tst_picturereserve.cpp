#include "media/engine/PictureReserve.h"

#include <QTest>

// A clock that stopped for late pictures while the sound played: when it goes on.
class TestPictureReserve : public QObject
{
    Q_OBJECT

private slots:
    void PlayGoesOnOnceTheReserveIsReady();
    void TheReserveEndsWhereThePlayEnds();
    void TheCacheOrTheWaitEndsTheReserve();
};

namespace
{
long long const FRAME = 40000; // 25 fps

// A cache that holds every time up to `until` (forward) or from it (backward).
auto CoveredUpTo(long long until, bool forward = true)
{
    return [until, forward](long long time) { return forward ? time <= until : time >= until; };
}
} // namespace

void TestPictureReserve::PlayGoesOnOnceTheReserveIsReady()
{
    PictureReserve reserve;
    PictureReserve::Stretch const stretch {100 * FRAME, true, 1.0f, 1000 * FRAME};
    QVERIFY2(!reserve.Holds(stretch, CoveredUpTo(100 * FRAME), true, 0),
             "a clock that never stopped for pictures is held");

    reserve.PicturesLate();
    // The clock's own picture came: not yet enough to go on with.
    QVERIFY2(reserve.Holds(stretch, CoveredUpTo(100 * FRAME), true, 0),
             "the clock goes on with only its own picture ready");
    QVERIFY2(reserve.Holds(stretch, CoveredUpTo(105 * FRAME), true, 1000), "the clock goes on with 5 of 10 pictures ready");
    QVERIFY2(!reserve.Holds(stretch, CoveredUpTo(110 * FRAME), true, 2000),
             "the clock waits on with the reserve's 0.4 s of pictures ready");
    QVERIFY2(!reserve.Awaited(), "a reserve found ready is still awaited");

    // At twice the speed the reserve covers twice the pictures, and backward it
    // lies before the clock.
    reserve.PicturesLate();
    PictureReserve::Stretch const fast {100 * FRAME, true, 2.0f, 1000 * FRAME};
    QVERIFY2(reserve.Holds(fast, CoveredUpTo(110 * FRAME), true, 0), "at 2x, 0.4 s of play taken for 10 pictures");
    QVERIFY2(!reserve.Holds(fast, CoveredUpTo(120 * FRAME), true, 0), "at 2x, 20 pictures ready do not let the clock go");
    reserve.PicturesLate();
    PictureReserve::Stretch const backward {100 * FRAME, false, 1.0f, 0};
    QVERIFY2(reserve.Holds(backward, CoveredUpTo(100 * FRAME, false), true, 0),
             "backward, the pictures after the clock taken for the reserve");
    QVERIFY2(!reserve.Holds(backward, CoveredUpTo(90 * FRAME, false), true, 0),
             "backward, 10 pictures ready before the clock do not let it go");

    reserve.PicturesLate();
    reserve.Clear();
    QVERIFY2(!reserve.Holds(stretch, CoveredUpTo(100 * FRAME), true, 0), "a cleared reserve still holds the clock");
}

void TestPictureReserve::TheReserveEndsWhereThePlayEnds()
{
    // Three frames before the range's end (or its start, backward), those
    // three are the whole reserve.
    PictureReserve reserve;
    reserve.PicturesLate();
    QVERIFY2(!reserve.Holds({100 * FRAME, true, 1.0f, 103 * FRAME}, CoveredUpTo(103 * FRAME), true, 0),
             "near the range's end, the pictures up to it are not enough");
    reserve.PicturesLate();
    QVERIFY2(!reserve.Holds({100 * FRAME, false, 1.0f, 97 * FRAME}, CoveredUpTo(97 * FRAME, false), true, 0),
             "backward near the range's start, the pictures down to it are not enough");
    // A limit on the wrong side of the clock (it is about to turn) asks for
    // no more than its own picture.
    reserve.PicturesLate();
    QVERIFY2(!reserve.Holds({100 * FRAME, true, 1.0f, 90 * FRAME}, CoveredUpTo(100 * FRAME), true, 0),
             "a clock at its turning point waits for pictures past it");
}

void TestPictureReserve::TheCacheOrTheWaitEndsTheReserve()
{
    PictureReserve::Stretch const stretch {100 * FRAME, true, 1.0f, 1000 * FRAME};
    PictureReserve reserve;
    reserve.PicturesLate();
    QVERIFY2(!reserve.Holds(stretch, CoveredUpTo(102 * FRAME), false, 0),
             "a cache that can take no more pictures holds the clock");

    // The wait is counted from the clock's own picture, not from the stop.
    reserve.PicturesLate();
    QVERIFY(reserve.Holds(stretch, CoveredUpTo(102 * FRAME), true, 5000000));
    QVERIFY2(reserve.Holds(stretch, CoveredUpTo(102 * FRAME), true, 5000000 + PictureReserve::MAXIMUM_WAIT_USEC - 1),
             "the wait ended before its longest");
    QVERIFY2(!reserve.Holds(stretch, CoveredUpTo(102 * FRAME), true, 5000000 + PictureReserve::MAXIMUM_WAIT_USEC),
             "a reserve that does not come holds the clock past the longest wait");
    // Late again: a new wait.
    reserve.PicturesLate();
    QVERIFY2(reserve.Holds(stretch, CoveredUpTo(102 * FRAME), true, 9000000),
             "a new stop for late pictures waits no longer for its reserve");
}

QTEST_GUILESS_MAIN(TestPictureReserve)
#include "tst_picturereserve.moc"
