#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The two lists of an older bookmark file (the keys "frames" and "ranges" of
// its group "main"), taken out of the INI bytes before QSettings parses the
// rest: QSettings would make a string of every entry, and a list may hold
// millions of them of which only one per frame of the clip is used. Lines,
// sections and keys are found as QSettings finds them (comments, quoted line
// breaks, continued lines, escaped section and key names), so that every
// line QSettings would read as one of the two keys is taken out, whatever its
// spelling; the values are left as written, for IniListWalker. Any thread.
class BookmarkFileLists
{
public:
    explicit BookmarkFileLists(QByteArray const& bytes);

    // The bytes without the lines taken out, for QSettings.
    QByteArray const& OtherLines() const { return mOtherLines; }
    // The raw values (of the last line of each key, the one QSettings keeps),
    // valid while this object lives; empty views when the file has no such key.
    bool HasFrames() const { return mFramesLength >= 0; }
    QByteArrayView Frames() const;
    bool HasRanges() const { return mRangesLength >= 0; }
    QByteArrayView Ranges() const;

private:
    QByteArray mBytes; // shares the caller's bytes
    QByteArray mOtherLines;
    qsizetype mFramesStart = 0;
    qsizetype mFramesLength = -1;
    qsizetype mRangesStart = 0;
    qsizetype mRangesLength = -1;
};
