#include "app/quendrel_totp_app.h"

#include "config/app_config.h"

#include <QLabel>
#include <QVBoxLayout>

QuendrelTotpApp::QuendrelTotpApp(QStringList arguments, QWidget* parent)
    : QWidget(parent), _arguments(std::move(arguments))
{
    setObjectName(QStringLiteral("app_root_view"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xEE, 0x6C, 0x38));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    auto* title = new QLabel(QStringLiteral("Quendrel"), this);
    title->setObjectName(QStringLiteral("app_title"));
    QFont font = title->font();
    font.setPointSize(28);
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* version = new QLabel(QString::fromLatin1(AppConfig::versionName), this);
    version->setAlignment(Qt::AlignCenter);
    layout->addWidget(version);
    layout->addStretch();
}
