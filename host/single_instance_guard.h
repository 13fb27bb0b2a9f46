#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

// One running app per data folder: a second process on the same profile would write the
// same store and files. The first start holds a lock file in the data folder and listens on
// a local socket there; a later start asks it to come forward instead of opening a window.
class SingleInstanceGuard : public QObject
{
    Q_OBJECT
public:
    enum class Outcome {
        // This process is the one instance (or no data folder exists to guard).
        first,
        // Another instance runs and was asked to come forward.
        raisedOther,
        // Another instance holds the lock but did not answer.
        otherUnreachable,
    };

    static constexpr const char* lockFileName = "instance.lock";
    static constexpr const char* socketFileName = "instance.sock";

    explicit SingleInstanceGuard(QString dataFolder, QObject* parent = nullptr);
    ~SingleInstanceGuard() override;

    Outcome acquire(int answerTimeoutMs = 3000);
    // Where the running instance listens.
    QString serverName() const;

    // "Already running", in Chinese and English.
    static QString alreadyRunningMessage();

signals:
    // A second start asked this instance to come forward.
    void raiseRequested();

private:
    bool askRunningInstance(int timeoutMs) const;
    void listen();

    QString _dataFolder;
    std::unique_ptr<QLockFile> _lock;
    QLocalServer* _server = nullptr;
};
