/*
 * Pairs a failure code with its message. The text is looked up when make runs, so an exception
 * keeps the language it was made in.
 */
#include "core/services/capture/qr_scanner_exception.h"

#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"

QrScannerException QrScannerException::make(Code code, const QString& detail)
{
    const AppLocalizations texts(AppLocaleState::uiLocaleName());
    switch (code) {
    case Code::controllerInitializing:
        return {code, texts.scannerStarting()};
    case Code::controllerAlreadyInitialized:
        return {code, texts.scannerAlreadyRunning()};
    case Code::cameraNotFound:
        return {code, texts.cameraNotFound()};
    case Code::cameraError:
        // Only this case uses `detail`: " busy " becomes "busy", and a blank one gives the general
        // text.
        return {code, detail.trimmed().isEmpty() ? texts.cameraNotWorking() : detail.trimmed()};
    case Code::torchUnavailable:
        return {code, texts.torchUnavailable()};
    case Code::unsupported:
        return {code, texts.scannerUnsupported()};
    case Code::imageUnreadable:
        return {code, texts.imageUnreadable()};
    case Code::imageNotSupported:
        return {code, texts.imageNotSupported()};
    case Code::imageDamaged:
        return {code, texts.imageDamaged()};
    case Code::imageTooLarge:
        return {code, texts.imageTooLarge()};
    }
    // Reached only by a value outside the enumerators; the code is passed on unchanged.
    return {code, texts.imageDamaged()};
}
