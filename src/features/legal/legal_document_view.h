#pragma once

#include "features/legal/legal_document.h"
#include "widgets/dialog_card.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <functional>

class AppButton;
class QScrollArea;

// The card of a legal document dialog: header (icon, title, version line, close button),
// a scrolling body (banner, preamble, sections, developer lines, version, official link)
// and a fixed footer with the confirm button. Closing and confirming only close it. The
// content is rebuilt in the new language when the language changes.
class LegalDocumentView : public DialogCard
{
    Q_OBJECT
public:
    using DocumentFn = std::function<LegalDocument(bool zh)>;

    static constexpr int maxWidth = 540;
    static constexpr double maxHeightFactor = 0.86;

    // `languageContext` gives the language while the view is not yet in a window.
    explicit LegalDocumentView(DocumentFn document, QWidget* parent = nullptr, QWidget* languageContext = nullptr);

    // Opens the document over `context` and completes when it closes.
    static QCoro::Task<void> show(QWidget* context, DocumentFn document, const QString& objectName);

    // The official address in the current language; puts it on the clipboard and shows the
    // copied toast.
    void copyOfficialUrl();
    QString officialUrl() const;

    // One section: heading, intro, content, then the bullet items.
    static QWidget* buildSection(const LegalSection& section, const QColor& accent);

private:
    void rebuild();
    void rebuildIfLanguageChanged();
    bool isZh() const;

    DocumentFn _document;
    QPointer<QWidget> _languageContext;
    QScrollArea* _scroll = nullptr;
    AppButton* _confirm = nullptr;
    bool _builtZh = true;
    bool _built = false;
};
