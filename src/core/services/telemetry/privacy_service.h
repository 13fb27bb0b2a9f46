#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// The user's acceptance of the current user agreement and privacy policy. Nothing that
// touches the user's data runs before it: the session, launch statistics and the rescue
// copy all ask here first. There is no withdrawal; a new agreement version asks again.
class PrivacyService
{
public:
    PrivacyService() = delete;

    static constexpr const char* storageKey = "privacy_agreement_accepted";
    // The version printed in both legal documents.
    static constexpr const char* currentVersion = "2.0.0";

    // True exactly when the stored text is the current version; a failed read is false.
    static QCoro::Task<bool> hasAcceptedPrivacyAgreement();
    static bool hasAcceptedPrivacyAgreementSync();
    // Stores the current version; a failed write throws std::runtime_error with a message
    // in the user's language.
    static QCoro::Task<void> acceptPrivacyAgreement();

    // Whether a stored value counts as accepted.
    static bool isCurrentVersion(const std::optional<QString>& stored);
};
