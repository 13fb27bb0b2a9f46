/*
 * Rethrows the held exception to learn its type and turns it into display text; a null pointer,
 * which must not be rethrown, takes the unknown() path.
 */
#include "core/utils/error_text.h"

#include "core/utils/app_exception.h"

QString ErrorText::of(std::exception_ptr failure)
{
    if (!failure)
        return unknown();
    try {
        std::rethrow_exception(failure);
    } catch (const AppException& e) {
        return e.message();
    } catch (const std::exception& e) {
        QString text = QString::fromUtf8(e.what());
        // At most one prefix is cut: "Exception: ApiException: x" gives "ApiException: x".
        for (const QLatin1String prefix : {QLatin1String("ApiException: "), QLatin1String("Exception: ")}) {
            if (text.startsWith(prefix)) {
                text = text.mid(prefix.size());
                break;
            }
        }
        return text;
    } catch (...) {
        return unknown();
    }
}
