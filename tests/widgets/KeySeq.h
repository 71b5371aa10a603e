#pragma once

#include <QTestEventList>

// Builds a key sequence for a data table (QTestEventList owns its events, so
// lists are never joined by copying pointers).
class KeySeq {
public:
    KeySeq& type(const char* text)
    {
        m_list.addKeyClicks(QString::fromLatin1(text));
        return *this;
    }
    KeySeq& press(Qt::Key key, int times = 1, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        for (int i = 0; i < times; ++i)
            m_list.addKeyClick(key, modifiers);
        return *this;
    }
    QTestEventList list() const { return m_list; }

private:
    QTestEventList m_list;
};
