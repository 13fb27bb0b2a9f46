#pragma once

#include <QFile>
#include <QLocale>
#include <QString>
#include <QTest>

// What the runs of one walk on the real app share: the marks they leave for each other in the
// folder named by an environment variable (a run writes one when it reached a point, another
// waits for it; "failed", left by a run whose checks failed, ends every wait at once), and
// the small helpers of their steps.
namespace X11WalkMarks {
inline QString file(const char* folderVariable, const QString& name)
{
    return qEnvironmentVariable(folderVariable) + QLatin1Char('/') + name;
}
inline bool mark(const char* folderVariable, const QString& name)
{
    QFile marked(file(folderVariable, name));
    return marked.open(QIODevice::WriteOnly);
}
// False as soon as another run failed.
inline bool waitFor(const char* folderVariable, const QString& name, int timeoutMs)
{
    const QString wanted = file(folderVariable, name);
    const QString failed = file(folderVariable, QStringLiteral("failed"));
    return QTest::qWaitFor([&] { return QFile::exists(wanted) || QFile::exists(failed); }, timeoutMs)
        && QFile::exists(wanted);
}
// The text of the run's language.
inline QString pick(const QString& zh, const QString& en)
{
    return QLocale().language() == QLocale::Chinese ? zh : en;
}
} // namespace X11WalkMarks

// Ends the calling function when the call failed a check: QtTest's checks return from the
// helper they fail in only.
#define X11_WALK_STEP(call)                                                                                            \
    do {                                                                                                               \
        call;                                                                                                          \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)
