#pragma once

#include <QObject>

// Tells listeners that the language changed: the user's choice or, for the screens, the
// language they resolve to. Emitted on the UI thread after the new state is in place and
// stored, so a listener already reads the new language everywhere.
class AppLocaleNotifier : public QObject
{
    Q_OBJECT

public:
    static AppLocaleNotifier* instance();

signals:
    void localeChanged();

private:
    AppLocaleNotifier() = default;
    friend class AppLocaleState;
    void notify() { emit localeChanged(); }
};
