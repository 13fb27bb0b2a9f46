#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

class ClipboardGuardService;
class QWidget;

// The review prompt's once-per-installation flag, the review and share addresses, and the
// share action. On the desktop there is no store row and no share sheet: rating opens the
// maker's download page and sharing copies the link.
class GrowthNudgeService
{
public:
    static constexpr const char* reviewHandledKey = "growth_highlight_review_handled";

    // The app's one service, over the app's clipboard; screens are handed it.
    static GrowthNudgeService& instance();
    // `clipboard` takes the shared link.
    explicit GrowthNudgeService(ClipboardGuardService& clipboard);

    // Reads the stored flag once per process.
    QCoro::Task<void> ensureLoaded();
    // Never handled and at least three active records.
    QCoro::Task<bool> shouldShowHighlightReview(int activeRecordCount);
    QCoro::Task<void> markReviewPromptHandled();
    QCoro::Task<QString> resolveStoreReviewUrl();
    // Copies the download link (the link alone) and, while the context is shown, says so.
    // Without a site address there is no link, and nothing happens.
    QCoro::Task<void> shareAppWithFriends(QWidget* context);
    // Whether the build has a site address whose download page can be shared.
    static bool canShare();

    static QString shareLinkCopiedText();
    // The maker's download page in the current language with a tracking query.
    static QString downloadPageUrl(const QString& query);
    // The maker's web address in place of the build's (none restores it).
    static void setWebsiteForTesting(std::optional<QString> website);
private:
    ClipboardGuardService& _clipboard;
    bool _loaded = false;
    bool _reviewHandled = false;
};
