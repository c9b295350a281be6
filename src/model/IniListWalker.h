#pragma once

#include <QByteArrayView>
#include <QString>

// Reads one value of an INI file the way QSettings reads it into a string or
// a list of strings (quotes, backslash escapes, commas between entries,
// spaces around them, "@" values), entry by entry, without building the
// list: a bookmark file's list may hold millions of entries of which only
// one per frame of the clip is kept. Each entry is handed on as the parts
// its own commas separate, quotes taken out and both ends trimmed, as the
// bookmark lists read them. Any thread; no shared state.
class IniListWalker
{
public:
    class Sink
    {
    public:
        virtual ~Sink() = default;
        // One comma-separated part of an entry, trimmed, its quotes taken
        // out; empty when it held nothing else. A part longer than any number
        // is handed on as text no number reads from.
        virtual void Part(QByteArrayView text, bool empty) = 0;
        // The entry whose parts were handed on ends.
        virtual void EntryEnd() = 0;
    };

    // What QSettings makes of the value as a whole.
    struct Shape
    {
        qsizetype entries = 0;
        // An entry starts with one "@": QSettings gives a list of values,
        // which reads as no string.
        bool typedEntry = false;
        // An entry is a byte array, which reads as no list of strings.
        bool byteArrayEntry = false;
    };

    // False when an entry is a typed value other than a string, a byte
    // array or an empty value ("@Variant(...)", "@Rect(...)" and the like),
    // or one such value too long to look at: no list of frames is written
    // that way. The sink may then have been given the entries before it.
    static bool Walk(QByteArrayView value, Sink& sink, Shape* shape = nullptr);
    // The shape alone.
    static bool Look(QByteArrayView value, Shape& shape);
};
