#pragma once

#include <QByteArray>

// {"a":[[...]],"b":0} with `lists` lists one in another: a value nested lists + 1 levels deep,
// as a hostile server might send to run the reader's stack out.
inline QByteArray nestedJson(int lists)
{
    return QByteArray("{\"a\":") + QByteArray(lists, '[') + QByteArray(lists, ']') + QByteArray(",\"b\":0}");
}
