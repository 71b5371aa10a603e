#pragma once

#include <QTestEventList>

// Builds a key sequence for a data table (QTestEventList owns its events, so
// lists are never joined by copying pointers).
class KeySeq {
public:
    KeySeq& Type(const char* text)
    {
        FList.addKeyClicks(QString::fromLatin1(text));
        return *this;
    }
    KeySeq& Press(Qt::Key key, int times = 1, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        for (int i = 0; i < times; ++i)
            FList.addKeyClick(key, modifiers);
        return *this;
    }
    QTestEventList List() const { return FList; }

private:
    QTestEventList FList;
};
