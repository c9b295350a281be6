#include "model/IniListWalker.h"

#include <QByteArray>

#include <utility>

namespace
{
// No number has more characters than this between its spaces; a longer part
// is kept as text no number reads from, so that a part holds little memory.
constexpr qsizetype PART_LIMIT = 1024;
// An entry that starts with "@" is looked at whole (its end tells its type)
// up to this many characters.
constexpr qsizetype TYPED_LIMIT = 64 * 1024;
// Stands for any character outside ASCII: no number reads from it.
constexpr char OTHER = char(0x80);

bool IsTrimmedSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Cuts an entry's characters into its comma-separated parts, trimmed and
// without quotes.
class PartCutter
{
public:
    explicit PartCutter(IniListWalker::Sink& sink)
        : mSink(sink)
    {
    }

    void Put(char16_t c)
    {
        if (c == u',')
        {
            EndPart();
            return;
        }
        if (c == u'"')
        {
            return;
        }
        mEmpty = false;
        if (IsTrimmedSpace(c))
        {
            // Spaces count only between characters.
            mHeldSpaces += mText.isEmpty() ? 0 : 1;
            return;
        }
        if (mText.size() + mHeldSpaces >= PART_LIMIT)
        {
            mTooLong = true;
        }
        else
        {
            mText.append(mHeldSpaces, ' ');
            mText.append(c < 0x80 ? char(c) : OTHER);
        }
        mHeldSpaces = 0;
    }

    void EndEntry()
    {
        EndPart();
        mSink.EntryEnd();
    }

private:
    void EndPart()
    {
        mSink.Part(mTooLong ? QByteArrayView(&OTHER, 1) : QByteArrayView(mText), mEmpty);
        mText.clear();
        mHeldSpaces = 0;
        mEmpty = true;
        mTooLong = false;
    }

    IniListWalker::Sink& mSink;
    QByteArray mText;
    qsizetype mHeldSpaces = 0;
    bool mEmpty = true;
    bool mTooLong = false;
};

// The characters of one entry after another, as QSettings makes its string:
// the spaces and tabs written at the end of an entry without quotes are not
// part of it, and an entry that starts with "@" may stand for a value of
// another type.
class EntryReader
{
public:
    explicit EntryReader(IniListWalker::Sink& sink)
        : mParts(sink)
    {
    }

    bool Failed() const { return mFailed; }
    IniListWalker::Shape const& GetShape() const { return mShape; }

    // A space or tab as written: dropped when only such follow it up to the
    // end of an entry without quotes.
    void PutWrittenSpace(char c) { mWrittenSpaces.append(c); }

    void Put(char16_t c)
    {
        KeepWrittenSpaces();
        Emit(c);
    }

    // The spaces written so far stay, whatever follows (after an escape).
    void KeepWrittenSpaces()
    {
        for (char const space : std::as_const(mWrittenSpaces))
        {
            Emit(char16_t(space));
        }
        mWrittenSpaces.clear();
    }

    void End(bool dropWrittenSpaces)
    {
        if (dropWrittenSpaces)
        {
            mWrittenSpaces.clear();
        }
        KeepWrittenSpaces();
        ++mShape.entries;
        if (mState == State::Typed)
        {
            mShape.typedEntry = true;
            EndTyped();
        }
        mParts.EndEntry();
        mState = State::Start;
    }

private:
    enum class State
    {
        Start,
        Plain,
        Typed
    };

    void Emit(char16_t c)
    {
        if (mState == State::Start)
        {
            mState = c == u'@' ? State::Typed : State::Plain;
        }
        if (mState == State::Plain)
        {
            mParts.Put(c);
        }
        else if (mTyped.size() == 1 && c == u'@')
        {
            // "@@" is the escaped "@" of a string: no type to look for.
            mTyped.clear();
            mState = State::Plain;
            mParts.Put(u'@');
        }
        else if (mTyped.size() < TYPED_LIMIT)
        {
            mTyped.append(QChar(c));
        }
        else
        {
            mTypedTooLong = true;
        }
    }

    // The entry as QSettings turns a string that starts with "@" into a value.
    void EndTyped()
    {
        QString const text = mTyped;
        bool const tooLong = mTypedTooLong;
        mTyped.clear();
        mTypedTooLong = false;
        if (tooLong)
        {
            mFailed = true;
            return;
        }
        QStringView value(text);
        if (text.endsWith(u')'))
        {
            if (text.startsWith(u"@ByteArray("))
            {
                mShape.byteArrayEntry = true;
                value = value.sliced(11).chopped(1);
                for (QChar const c : value)
                {
                    // Taken as Latin-1 bytes.
                    mParts.Put(c.unicode() < 0x100 ? c.unicode() : u'?');
                }
                return;
            }
            if (text.startsWith(u"@String("))
            {
                value = value.sliced(8).chopped(1);
                for (QChar const c : value)
                {
                    mParts.Put(c.unicode());
                }
                return;
            }
            if (text == u"@Invalid()")
            {
                return;
            }
            for (char16_t const* other : {u"@Variant(", u"@DateTime(", u"@Rect(", u"@Size(", u"@Point("})
            {
                if (text.startsWith(QStringView(other)))
                {
                    mFailed = true;
                    return;
                }
            }
        }
        if (text.startsWith(u"@@"))
        {
            value = value.sliced(1);
        }
        for (QChar const c : value)
        {
            mParts.Put(c.unicode());
        }
    }

    PartCutter mParts;
    QByteArray mWrittenSpaces;
    State mState = State::Start;
    QString mTyped;
    bool mTypedTooLong = false;
    bool mFailed = false;
    IniListWalker::Shape mShape;
};

class NoSink : public IniListWalker::Sink
{
public:
    void Part(QByteArrayView, bool) override {}
    void EntryEnd() override {}
};
} // namespace

bool IniListWalker::Look(QByteArrayView value, Shape& shape)
{
    NoSink none;
    return Walk(value, none, &shape);
}

bool IniListWalker::Walk(QByteArrayView value, Sink& sink, Shape* shape)
{
    EntryReader entry(sink);
    qsizetype const size = value.size();
    qsizetype i = 0;
    bool inQuotes = false;
    bool quoted = false; // the entry holds quotes: its spaces at the end stay
    auto skipSpaces = [&] {
        while (i < size && (value.at(i) == ' ' || value.at(i) == '\t'))
        {
            ++i;
        }
    };
    skipSpaces();
    // Where QSettings ends the value inside an escape, nothing is dropped.
    bool dropAtEnd = true;
    while (i < size && !entry.Failed())
    {
        char const c = value.at(i);
        if (c == '\\')
        {
            ++i;
            if (i >= size)
            {
                dropAtEnd = false;
                break;
            }
            char const escaped = value.at(i++);
            entry.KeepWrittenSpaces();
            static constexpr char CODES[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'},  {'n', '\n'},
                                                {'r', '\r'}, {'t', '\t'}, {'v', '\v'},  {'"', '"'},
                                                {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
            bool coded = false;
            for (auto const& code : CODES)
            {
                if (escaped == code[0])
                {
                    entry.Put(char16_t(code[1]));
                    coded = true;
                    break;
                }
            }
            if (coded)
            {
                continue;
            }
            if (escaped == 'x')
            {
                if (i >= size)
                {
                    dropAtEnd = false;
                    break;
                }
                if (HexValue(value.at(i)) >= 0)
                {
                    char16_t code = 0;
                    while (i < size && HexValue(value.at(i)) >= 0)
                    {
                        code = char16_t((code << 4) + HexValue(value.at(i++)));
                    }
                    entry.Put(code);
                    if (i >= size)
                    {
                        dropAtEnd = false;
                    }
                }
            }
            else if (escaped >= '0' && escaped <= '7')
            {
                char16_t code = char16_t(escaped - '0');
                while (i < size && value.at(i) >= '0' && value.at(i) <= '7')
                {
                    code = char16_t((code << 3) + (value.at(i++) - '0'));
                }
                entry.Put(code);
                if (i >= size)
                {
                    dropAtEnd = false;
                }
            }
            else if (escaped == '\n' || escaped == '\r')
            {
                // A line continued: the line break is no character.
                if (i < size && (value.at(i) == '\n' || value.at(i) == '\r') && value.at(i) != escaped)
                {
                    ++i;
                }
            }
            // Any other escaped character is dropped.
        }
        else if (c == '"')
        {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
            {
                skipSpaces();
                entry.KeepWrittenSpaces();
            }
        }
        else if (c == ',' && !inQuotes)
        {
            entry.End(!quoted);
            quoted = false;
            ++i;
            skipSpaces();
        }
        else
        {
            if (c == ' ' || c == '\t')
            {
                entry.PutWrittenSpace(c);
            }
            else
            {
                entry.Put(static_cast<unsigned char>(c) < 0x80 ? char16_t(c) : char16_t(0xfffd));
            }
            ++i;
        }
    }
    if (!entry.Failed())
    {
        entry.End(dropAtEnd && !quoted);
    }
    if (shape)
    {
        *shape = entry.GetShape();
    }
    return !entry.Failed();
}
