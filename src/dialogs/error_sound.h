#pragma once
// Sound file that the message dialog plays when it is shown; empty or missing: the system beep.
// A module setting: the settings loader fills it.

#include <QString>

namespace cf {

inline QString &errorSoundFile()
{
    static QString file;
    return file;
}

} // namespace cf
