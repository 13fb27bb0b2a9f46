/*
 * Shows a card with a spinner while a read runs and gives the caller a movable handle to it. Both
 * ways of opening go through push, which places the widget on the overlay host and wraps the
 * resulting layer in a Reading. The card's button pops the layer; the flow learns of that by
 * asking cancelled(), and a worker through the flag from closedFlag(). The flow ends the dialog
 * itself with close(), or by letting the Reading go.
 */
#include "widgets/file_reading_dialog.h"

#include "core/localization/app_localizations.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_fonts.h"
#include "widgets/busy_spinner.h"
#include "widgets/dialog_card.h"
#include "widgets/elided_label.h"
#include "widgets/overlay_host.h"
#include "widgets/plain_label.h"
#include "widgets/retranslate_hook.h"
#include "widgets/text_color_binding.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

// A null layer leaves _watching false, so the flow runs on without a dialog and cancelled() stays
// false.
FileReadingDialog::Reading::Reading(OverlayLayer* layer) : _layer(layer), _watching(layer != nullptr)
{
}

FileReadingDialog::Reading::~Reading()
{
    close();
}

// Both fields are taken from the source, so its destructor finds nothing to close and the dialog
// stays open under the new owner.
FileReadingDialog::Reading::Reading(Reading&& other) noexcept
    : _layer(std::exchange(other._layer, nullptr)), _watching(std::exchange(other._watching, false))
{
}

FileReadingDialog::Reading& FileReadingDialog::Reading::operator=(Reading&& other) noexcept
{
    if (this != &other) {
        // The dialog held so far is closed first, or its layer would stay open with no Reading
        // left to close it.
        close();
        _layer = std::exchange(other._layer, nullptr);
        _watching = std::exchange(other._watching, false);
    }
    return *this;
}

bool FileReadingDialog::Reading::cancelled() const
{
    // _watching tells the null cases apart: a null layer while watching was destroyed under the
    // flow, whereas after close(), or when no dialog opened, the answer is false.
    return _watching && (!_layer || _layer->isFinished());
}

void FileReadingDialog::Reading::close()
{
    if (_watching && _layer && !_layer->isFinished())
        _layer->finish();
    // Reset even when the layer had already finished, so cancelled() gives false from here on: ask
    // it before calling close().
    _watching = false;
    _layer = nullptr;
}

void FileReadingDialog::Reading::paintNow() const
{
    if (!_layer || _layer->isFinished())
        return;
    // The layer's layouts were only asked for; they must be in place for the paint.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // repaint() paints before it returns; update() would wait for the event loop, which the work
    // to come may block.
    _layer->window()->repaint();
}

std::shared_ptr<const std::atomic_bool> FileReadingDialog::Reading::closedFlag() const
{
    // Starts true if the layer has already finished, since the connections below would miss a
    // signal sent before them.
    auto closed = std::make_shared<std::atomic_bool>(_layer && _layer->isFinished());
    if (_layer) {
        // The lambda holds its own share of the flag, so neither the Reading nor the reader has to
        // outlive the other.
        const auto set = [closed] { *closed = true; };
        QObject::connect(_layer, &OverlayLayer::finished, _layer, set);
        // Covers a layer deleted without having finished, as when its window goes away.
        QObject::connect(_layer, &QObject::destroyed, set);
    }
    return closed;
}

FileReadingDialog::Reading FileReadingDialog::open(QWidget* context, const QString& fileName)
{
    return push(context, Source::file, fileName);
}

FileReadingDialog::Reading FileReadingDialog::openClipboard(QWidget* context)
{
    return push(context, Source::clipboard, QString());
}

FileReadingDialog::Reading FileReadingDialog::push(QWidget* context, Source source, const QString& fileName)
{
    OverlayHost* host = OverlayHost::of(context);
    if (!host)
        return Reading();
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("file_reading_layer");
    options.placement = AdaptiveModalSheet::centeredPlacement(400);
    // A stray click beside the card must not throw away a read that is nearly done.
    options.barrierDismissible = false;
    return Reading(host->push(new FileReadingDialog(source, fileName), std::move(options)));
}

FileReadingDialog::FileReadingDialog(QString fileName, QWidget* parent)
    : FileReadingDialog(Source::file, std::move(fileName), parent)
{
}

FileReadingDialog::FileReadingDialog(Source source, QString fileName, QWidget* parent)
    : QWidget(parent), _source(source), _fileName(std::move(fileName)), _card(new DialogCard), _name(new ElidedLabel),
      _hint(new PlainLabel), _cancel(new AppButton(AppButton::Variant::Text))
{
    setObjectName(QStringLiteral("file_reading_dialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_card);
    _card->setHeaderIcon(AppIcon::Document);
    _card->titleLabel()->setObjectName(QStringLiteral("file_reading_title"));

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* spinner = new BusySpinner(20);
    spinner->setObjectName(QStringLiteral("file_reading_spinner"));
    row->addWidget(spinner, 0, Qt::AlignVCenter);
    _name->setObjectName(QStringLiteral("file_reading_name"));
    _name->setFont(AppFonts::ui(14, QFont::DemiBold));
    _name->setFullText(_fileName);
    row->addWidget(_name, 1);
    _card->body()->setSpacing(8);
    _card->body()->addLayout(row);
    _hint->setObjectName(QStringLiteral("file_reading_hint"));
    _hint->setWordWrap(true);
    _hint->setFont(AppFonts::ui(12.5));
    TextColorBinding::bind(_hint, AppColorRole::MutedText);
    _card->body()->addWidget(_hint);

    _cancel->setObjectName(QStringLiteral("file_reading_cancel"));
    _card->addButton(_cancel, 0);
    // Pops only the layer; the flow's Reading stays valid and reports the cancel.
    connect(_cancel, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this); });
    OverlayLayer::setFirstFocus(_cancel);
    RetranslateHook::install(this);
}

// Sets the texts that depend on the language. A file's name is left as the constructor set it; the
// clipboard has none, so a translated title takes its place.
void FileReadingDialog::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    if (_source == Source::clipboard) {
        _card->setTitle(texts.readingClipboard());
        _name->setFullText(texts.importFromClipboardActionTitle());
        _hint->setText(texts.readingClipboardHint());
    } else {
        _card->setTitle(texts.readingPickedFile());
        _hint->setText(texts.readingPickedFileHint());
    }
    _cancel->setLabel(texts.cancel());
}
