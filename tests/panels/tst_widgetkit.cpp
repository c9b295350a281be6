/*
 * Drives the panel widgets with Qt Test: volume stepping, clamping and muting on VolumeWidget and
 * VolumeSlider against an AvManager, FlatButton clicks and painting, the PopUpWidget reopen guard,
 * SmoothSlider press and drag, and the hundredths slider inside MonitorSpinBox. The widgets read
 * and write the global Settings, so init puts them back before every test function, and each test
 * reads its results back from both the settings and the widget. A single AvManager, created in the
 * first init and owned by the test object, serves every VolumeWidget, so spies on its signals see
 * what any widget sends.
 */
#include "app/Settings.h"
#include "media/engine/AvManager.h"
#include "panels/FlatButton.h"
#include "panels/MonitorSpinBox.h"
#include "panels/PopUpWidget.h"
#include "panels/SmoothSlider.h"
#include "panels/VolumeSlider.h"
#include "panels/VolumeWidget.h"

#include <QElapsedTimer>
#include <QLayout>
#include <QSignalSpy>
#include <QtTest>

namespace
{
// A 20 by 20 opaque image in one colour; the appearance test expects exactly this colour at a
// button's centre whenever it is not highlighted.
QImage Square()
{
    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(QColor(200, 30, 30));
    return image;
}

// Sends a vertical wheel event at the widget's centre straight to it, with no event loop; 120 is
// one notch in Qt's angle units.
void Wheel(QWidget* widget, int delta)
{
    QPointF const pos(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(pos, widget->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}
} // namespace

class TestWidgetKit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void VolumeArithmetic_data();
    void VolumeArithmetic();
    void GaugeSnapsAndClampsAndMutingShowsZero();
    void MuteAndUnmuteAlwaysReachTheEngine();
    void ButtonEmitsClickOnlyForAReleaseInside();
    void ButtonAppearanceFollowsHoverTintAndSwatch();
    void PopUpCannotReopenInsideItsGuard();
    void SliderJumpsToPressWithExactEdgesAndKeepsLastValueInRange();
    void SpinBoxSliderWorksInHundredths();

private:
    // Created once and parented to the test object, so it outlives every test function and is
    // deleted with the test.
    AvManager* mAv = nullptr;
};

void TestWidgetKit::init()
{
    Settings::volume = 100;
    Settings::muted = false;
    Settings::hardwareRenderingEnabled = false;
    Settings::LatchHardwareRendering();
    // The pop-up tests depend on this 100 ms guard between presses being on.
    Settings::menuWaitBetweenMousePresses = 100;
    Settings::menuWaitBetweenMousePressesEnabled = true;
    // init runs before each test function, so the engine is created only on the first call.
    if (!mAv)
    {
        mAv = new AvManager(this);
    }
}

void TestWidgetKit::VolumeArithmetic_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("argument");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("expected");
    // An argument of -1 asks for the default step, which lands on the next multiple of 5: 103 goes
    // up to 105 and down to 100. Results are capped at 150.
    QTest::newRow("increase default from 100") << "increase" << -1 << 100 << 105;
    QTest::newRow("increase default from 103") << "increase" << -1 << 103 << 105;
    QTest::newRow("increase 10 from 145") << "increase" << 10 << 145 << 150;
    QTest::newRow("increase at the top") << "increase" << 5 << 150 << 150;
    QTest::newRow("decrease default from 100") << "decrease" << -1 << 100 << 95;
    QTest::newRow("decrease default from 103") << "decrease" << -1 << 103 << 100;
    QTest::newRow("decrease at 0") << "decrease" << 0 << 0 << 0;
    // The wheel lands on the next multiple of 10 in the wheel's direction: 95 up gives 100, 100 up
    // gives 110, and 97 down gives 90.
    QTest::newRow("wheel up from 95") << "wheel" << 120 << 95 << 100;
    QTest::newRow("wheel up from 100") << "wheel" << 120 << 100 << 110;
    QTest::newRow("wheel down from 100") << "wheel" << -120 << 100 << 90;
    QTest::newRow("wheel down from 97") << "wheel" << -120 << 97 << 90;
    QTest::newRow("wheel up at the top") << "wheel" << 120 << 150 << 150;
    QTest::newRow("wheel without vertical delta") << "wheel" << 0 << 97 << 97;
    // SetVolume clamps into 0..150.
    QTest::newRow("set above the top") << "set" << 400 << 20 << 150;
    QTest::newRow("set below 0") << "set" << -5 << 20 << 0;
}

void TestWidgetKit::VolumeArithmetic()
{
    QFETCH(QString, operation);
    QFETCH(int, argument);
    QFETCH(int, from);
    QFETCH(int, expected);
    // Set before the widget is built, because the widget takes its starting volume from the
    // setting.
    Settings::volume = from;
    VolumeWidget widget(false, mAv, nullptr);
    if (operation == "increase")
    {
        widget.IncreaseVolume(argument);
    }
    else if (operation == "decrease")
    {
        widget.DecreaseVolume(argument);
    }
    else if (operation == "wheel")
    {
        Wheel(&widget, argument);
    }
    else
    {
        widget.SetVolume(argument);
    }
    QCOMPARE(Settings::volume, expected);
    // The slider must show the same value as the setting.
    QCOMPARE(widget.Slider()->Volume(), expected);
}

void TestWidgetKit::GaugeSnapsAndClampsAndMutingShowsZero()
{
    VolumeSlider slider(false);
    slider.SetMaximum(150);
    // Because the gauge is 80 px wide, each pixel is worth 150 / 80 = 1.875.
    QCOMPARE(slider.width(), 80);
    // 150 / 80 per pixel: 53 px -> 99.375, 54 -> 101.25 (both snap), 55 -> 103.
    QCOMPARE(slider.VolumeAtPosition(53), 100);
    QCOMPARE(slider.VolumeAtPosition(54), 100);
    QCOMPARE(slider.VolumeAtPosition(55), 103);

    QSignalSpy changed(&slider, &VolumeSlider::VolumeChanged);
    // The gauge starts at 100, so a press that maps to 100 emits nothing.
    QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(53, 10));
    QCOMPARE(changed.count(), 0); // 100 already
    QTest::mouseMove(&slider, QPoint(79, 10));
    QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(79, 10));
    QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(79, 10));
    QCOMPARE(slider.Volume(), 148);
    // Pixel 79 gives 79 * 1.875 = 148.125, which truncates to 148. The move and the second press
    // both give 148, so only one change is emitted.
    QCOMPARE(changed.count(), 1);
    // Values above the maximum clamp to it.
    slider.SetVolume(1000);
    QCOMPARE(slider.Volume(), 150);
    // Lowering the maximum below the current volume pulls the volume down and emits the new value.
    slider.SetMaximum(120);
    QCOMPARE(slider.Volume(), 120);
    QCOMPARE(changed.constLast().at(0).toInt(), 120);

    // Muting shows 0; dragging while muted unmutes, to the dragged value.
    Settings::volume = 80;
    VolumeWidget widget(false, mAv, nullptr);
    widget.show();
    widget.ToggleMute();
    QVERIFY(Settings::muted);
    QCOMPARE(widget.Slider()->Volume(), 0);
    // Pixel 40 gives 40 * 1.875 = 75, so the press unmutes the widget at 75, not at the 80 it had
    // before muting.
    QTest::mousePress(widget.Slider(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
    QVERIFY(!Settings::muted);
    QCOMPARE(Settings::volume, 75);
    QCOMPARE(widget.Slider()->Volume(), 75);
}

void TestWidgetKit::MuteAndUnmuteAlwaysReachTheEngine()
{
    VolumeWidget widget(false, mAv, nullptr);
    QSignalSpy engine(mAv, &AvManager::AudioOutputStateUpdated);
    QSignalSpy muted(&widget, &VolumeWidget::MutedStateChanged);

    QTest::mouseClick(widget.MuteButton(), Qt::LeftButton);
    QVERIFY(Settings::muted);
    // One click reaches the engine exactly once.
    QCOMPARE(engine.count(), 1);
    QCOMPARE(muted.constLast().at(0).toBool(), true);

    // Unmuted by asking for the volume it already has: the engine must hear it.
    widget.SetVolume(Settings::volume);
    QVERIFY(!Settings::muted);
    QCOMPARE(engine.count(), 2);
    QCOMPARE(muted.constLast().at(0).toBool(), false);
    QCOMPARE(widget.Slider()->Volume(), 100);

    // The same volume again, not muted: nothing to tell.
    widget.SetVolume(Settings::volume);
    QCOMPARE(engine.count(), 2);

    // A state change without apply still reaches the engine; a repeat does not.
    widget.SetMuted(true, false);
    QCOMPARE(engine.count(), 3);
    widget.SetMuted(true, false);
    QCOMPARE(engine.count(), 3);
    widget.SetMuted(false, true);
    QCOMPARE(engine.count(), 4);
    // Once unmuted, the tooltip names the action the button would take next.
    QCOMPARE(widget.MuteButton()->toolTip(), QStringLiteral("Mute"));
}

void TestWidgetKit::ButtonEmitsClickOnlyForAReleaseInside()
{
    QWidget host;
    host.resize(200, 100);
    // CreateButton fixes the size to 30 by 30 and sets the tooltip.
    FlatButton* const button = FlatButton::CreateButton(Square(), QSize(30, 30), 2, QStringLiteral("tip"));
    button->setParent(&host);
    button->move(10, 10);
    host.show();
    QCOMPARE(button->size(), QSize(30, 30));
    QCOMPARE(button->toolTip(), QStringLiteral("tip"));

    QSignalSpy clicked(button, &FlatButton::clicked);
    QSignalSpy released(button, &FlatButton::released);
    QSignalSpy rightClicked(button, &FlatButton::rightClicked);
    QSignalSpy rightReleased(button, &FlatButton::rightReleased);

    QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // The release lands at x 60, outside the 30 px button: released is emitted but clicked is not.
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, QPoint(60, 5));
    QCOMPARE(released.count(), 1);
    QCOMPARE(clicked.count(), 0);
    QTest::mousePress(button, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    // The same rule holds for the right button; y -3 lies above the button.
    QTest::mouseRelease(button, Qt::RightButton, Qt::NoModifier, QPoint(5, -3));
    QCOMPARE(rightReleased.count(), 1);
    QCOMPARE(rightClicked.count(), 0);

    // Corners (29,29) and (0,0) both count as inside.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(29, 29));
    QTest::mouseClick(button, Qt::RightButton, Qt::NoModifier, QPoint(0, 0));
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(rightClicked.count(), 1);
}

void TestWidgetKit::ButtonAppearanceFollowsHoverTintAndSwatch()
{
    // grab() renders the widget into a pixmap, so one pixel near the centre can be compared with
    // an exact colour.
    auto centre = [](FlatButton& button) { return button.grab().toImage().pixelColor(15, 15); };
    FlatButton button;
    button.SetImage(Square(), 0);
    // Shown under the cursor, a button starts highlighted.
    QCursor::setPos(button.mapToGlobal(QPoint(10, 10)));
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QCOMPARE(centre(button), FlatButton::ButtonDownColor());
    button.hide();
    QCursor::setPos(button.mapToGlobal(QPoint(300, 300)));
    button.show();
    QCOMPARE(centre(button), QColor(200, 30, 30));

    // Enter and leave events are sent directly, so the test does not depend on real cursor
    // tracking.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), button.mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(&button, &enter);
    QCOMPARE(centre(button), FlatButton::ButtonDownColor());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    QCOMPARE(centre(button), QColor(200, 30, 30));

    // Hover highlighting off, or a disabled button: no change on enter.
    button.SetMouseOverEnabled(false);
    QApplication::sendEvent(&button, &enter);
    QCOMPARE(centre(button), QColor(200, 30, 30));
    button.SetMouseOverEnabled(true);
    button.setEnabled(false);
    QApplication::sendEvent(&button, &enter);
    QCOMPARE(centre(button), QColor(200, 30, 30));
    button.setEnabled(true);

    // A checked button paints the same colour as a hovered one.
    button.SetChecked(true);
    QCOMPARE(centre(button), FlatButton::ButtonDownColor());
    button.SetChecked(false);
    button.SetColor(QColor(1, 2, 3), QColor(0, 0, 255));
    // Of the two colours passed, the second is the one painted while the button is idle.
    QCOMPARE(centre(button), QColor(0, 0, 255));

    // Without image the button is a swatch; an invalid colour restores the
    // background it was made with.
    FlatButton swatch;
    // Records the default background so the reset below can be checked against it.
    QColor const background = swatch.GetColor();
    swatch.show();
    swatch.SetColor(QColor(10, 200, 10));
    QCOMPARE(centre(swatch), QColor(10, 200, 10));
    swatch.SetColor(QColor());
    QCOMPARE(swatch.GetColor(), background);
    QCOMPARE(centre(swatch), background);
}

void TestWidgetKit::PopUpCannotReopenInsideItsGuard()
{
    PopUpWidget popUp;
    QSignalSpy finished(&popUp, &PopUpWidget::Finished);
    QVERIFY(popUp.ReadyToReopen());
    popUp.show();
    // Showing the pop-up starts the guard.
    QVERIFY(!popUp.ReadyToReopen());
    QVERIFY(QTest::qWaitFor([&] { return popUp.ReadyToReopen(); }, 1000));
    QElapsedTimer sinceClose;
    sinceClose.start();
    popUp.close();
    QCOMPARE(finished.count(), 1);
    QVERIFY(!popUp.ReadyToReopen());
    QVERIFY(QTest::qWaitFor([&] { return popUp.ReadyToReopen(); }, 1000));
    // Checks at least 50 ms, half of the 100 ms set in init.
    QVERIFY2(sinceClose.elapsed() >= 50, qPrintable(QString::number(sinceClose.elapsed()))); // 100 ms guard

    // The guard holds after a close even when the press throttle is off.
    Settings::menuWaitBetweenMousePressesEnabled = false;
    popUp.show();
    popUp.close();
    // A close still starts the guard even with the press throttle off.
    QVERIFY(!popUp.ReadyToReopen());

    // Widgets are laid out in order.
    auto* const first = new QWidget();
    first->setFixedSize(50, 10);
    auto* const second = new QWidget();
    second->setFixedSize(30, 20);
    popUp.AddWidget(first);
    popUp.AddWidget(second);
    popUp.UpdateLayout();
    QCOMPARE(first->parentWidget(), &popUp);
    // The widgets stack vertically: width is that of the widest (50), and height is 10 + 20 plus
    // one layout spacing.
    QCOMPARE(popUp.size(), QSize(50, 30 + popUp.layout()->spacing()));
}

void TestWidgetKit::SliderJumpsToPressWithExactEdgesAndKeepsLastValueInRange()
{
    QWidget host;
    auto* const slider = new SmoothSlider(Qt::Horizontal, &host);
    slider->setRange(0, 1000);
    slider->setFixedSize(400, 24);
    slider->setValue(500);
    host.show();
    QSignalSpy changed(slider, &SmoothSlider::SliderPositionChanged);

    // Edge margin trunc(400 * 0.005) = 2: x 1 is the minimum, 399 the maximum.
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(1, 12));
    QCOMPARE(slider->value(), 0);
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(399, 12));
    QCOMPARE(slider->value(), 1000);
    // x 100 of 400 maps to 1000 / 4 = 250.
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(100, 12));
    QCOMPARE(slider->value(), 250);
    // Each of the three clicks emits once.
    QCOMPARE(changed.count(), 3);

    // A drag past the right end keeps the last value inside the range.
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(300, 12));
    // x 300 maps to 750.
    QCOMPARE(slider->value(), 750);
    // Built by hand so the move carries the held left button in its buttons state.
    QMouseEvent move(QEvent::MouseMove, QPointF(398, 12), slider->mapToGlobal(QPointF(398, 12)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &move);
    // x 398 maps to 398 / 400 * 1000 = 995; it is not within the 2 px edge margin that snaps to
    // the maximum.
    QCOMPARE(slider->value(), 995);
    QMouseEvent past(QEvent::MouseMove, QPointF(460, 12), slider->mapToGlobal(QPointF(460, 12)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &past);
    QCOMPARE(slider->value(), 995);
    QMouseEvent before(QEvent::MouseMove, QPointF(-30, 12), slider->mapToGlobal(QPointF(-30, 12)), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &before);
    // Going past the left end also keeps the last in-range value.
    QCOMPARE(slider->value(), 995);
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(300, 12));

    // Arrow keys do not step it; Escape hides it.
    QTest::keyClick(slider, Qt::Key_Right);
    QCOMPARE(slider->value(), 995);
    QTest::keyClick(slider, Qt::Key_Escape);
    QVERIFY(slider->isHidden());
}

void TestWidgetKit::SpinBoxSliderWorksInHundredths()
{
    MonitorSpinBox spinBox(QStringLiteral("Opacity"));
    spinBox.SetMinimum(0.0);
    spinBox.SetMaximum(1.0);
    spinBox.SetSingleStep(0.01);
    spinBox.SetValue(0.29);
    spinBox.show();
    QSignalSpy changed(&spinBox, &MonitorSpinBox::valueChanged);
    // The slider does not exist until the pop-up is first opened.
    QVERIFY(!spinBox.Slider());

    QTest::mouseClick(spinBox.DropDownButton(), Qt::LeftButton);
    SmoothSlider* const slider = spinBox.Slider();
    QVERIFY(slider);
    QVERIFY(spinBox.PopUp()->isVisible());
    QCOMPARE(slider->minimum(), 0);
    // A range of 0..1 with a step of 0.01 becomes integer hundredths, 0..100.
    QCOMPARE(slider->maximum(), 100);
    QCOMPARE(slider->singleStep(), 1);
    QCOMPARE(slider->value(), 29);
    QCOMPARE(changed.count(), 0); // opening sets the slider silently

    slider->setValue(37);
    // 37 hundredths becomes 0.37; QCOMPARE on doubles compares fuzzily, so rounding does not fail
    // it.
    QCOMPARE(spinBox.Value(), 0.37);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.constLast().at(0).toDouble(), 0.37);

    spinBox.SetValue(0.5);
    // SetValue emits even while the pop-up is open.
    QCOMPARE(changed.count(), 2);

    // Clicking the button again right after closing does not reopen it.
    spinBox.PopUp()->close();
    // This click falls inside the guard that started at close, so the pop-up stays shut.
    QTest::mouseClick(spinBox.DropDownButton(), Qt::LeftButton);
    QVERIFY(!spinBox.PopUp()->isVisible());
    QVERIFY(QTest::qWaitFor([&] { return spinBox.PopUp()->ReadyToReopen(); }, 1000));
    QTest::mouseClick(spinBox.DropDownButton(), Qt::LeftButton);
    QVERIFY(spinBox.PopUp()->isVisible());
    // Reopening loads the current value, 0.5, as 50.
    QCOMPARE(slider->value(), 50);
}

// Builds the application object and runs the private slots in order, calling init before each one.
QTEST_MAIN(TestWidgetKit)
#include "tst_widgetkit.moc"
