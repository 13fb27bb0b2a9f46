// A 10,000-entry Bitwarden JSON export and a 10,000-row Bitwarden CSV export (quoted notes over
// several lines), each through the format detector. Target: under 330 ms each.
#include "core/localization/app_locale_state.h"
#include "core/utils/import/import_format_detector.h"
#include "core/utils/import/import_json.h"

#include "bench_clock.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>
#include "bench_stats.h"

using benchstats::median;

namespace {
// Shared by both exports, so their times compare at the same record count.
constexpr int kEntries = 10000;
constexpr double kTargetMs = 330;

const char* const kSecrets[] = {"JBFHX9CSUMMI2IFV", "jbsw y3dp ehpk 3pxp", "GEZDGNBVGY3TQOJQ", "MFRGGZDFMZTWQ2LK"};

QString jsonText(const QString& text)
{
    QString out = text;
    // Backslashes go first: replaced later, they would double the ones just put before quotes and
    // newlines. Newline is the one control character escaped here, so text passed in must hold no
    // other.
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\"")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// Newlines stay raw inside the quotes, which is what spreads one CSV record over several lines.
QString csvCell(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QString notesFor(int i)
{
    return QStringLiteral("Account %1 notes\nsecond line with \"quotes\", commas\nthird line 中文备注").arg(i);
}

// Mostly logins (two in three with a code: Base32, Base32 with spaces, otpauth links), with
// notes, cards, identities, custom fields, extra URIs and password history among them.
QString bitwardenJson()
{
    // The fixed seed gives the same text at each start, so times from separate starts compare.
    std::mt19937 rng(20261214);
    QString out = QStringLiteral("{\"encrypted\": false, \"folders\": [");
    for (int f = 0; f < 20; ++f)
        out += QStringLiteral("%1{\"id\": \"folder-%2\", \"name\": \"Folder %2\"}").arg(f ? QStringLiteral(",") : QString()).arg(f);
    out += QStringLiteral("], \"items\": [");
    for (int i = 0; i < kEntries; ++i) {
        if (i)
            out += QLatin1Char(',');
        // Of every ten items, kinds 0 to 2 are logins with a bare secret, 3 and 4 with an otpauth
        // link, 5 and 6 without a code; 7 is a note, 8 a card, 9 an identity. Item 23 is kind 3, a
        // login with a link.
        const int kind = i % 10;
        // This head leaves the item's object open; each branch below must close it with its own
        // last brace.
        QString item = QStringLiteral("{\"id\": \"item-%1\", \"folderId\": \"folder-%2\", \"name\": \"Site %1\", \"notes\": %3, "
                                      "\"fields\": [{\"name\": \"PIN\", \"value\": \"%4\", \"type\": 1}], ")
                           .arg(i).arg(int(rng() % 20)).arg(jsonText(notesFor(i))).arg(int(rng() % 10000));
        if (kind < 7) {
            // In the link, arg() fills the lowest-numbered marker, so %1 takes i and %20 stays as
            // the encoded space: item 13 gets Site%2013, which decodes to "Site 13".
            QString totp;
            if (kind < 3)
                totp = QString::fromLatin1(kSecrets[i % 4]);
            else if (kind < 5)
                totp = QStringLiteral("otpauth://totp/Site%20%1:user%1@example.com?secret=JBFHX9CSUMMI2IFV&issuer=Site%20%1&digits=6&period=30").arg(i);
            // Kinds 5 and 6 leave totp empty and get a JSON null instead of an empty string. The
            // totp goes in last, because its %20 would itself count as a place marker for a later
            // arg().
            item += QStringLiteral("\"type\": 1, \"login\": {\"username\": \"user%1@example.com\", \"password\": \"pw-%1-%2\", "
                                   "\"totp\": %3, \"uris\": [{\"uri\": \"https://site%1.example.com/login\"}, {\"uri\": \"https://m.site%1.example.com\"}]}, "
                                   "\"passwordHistory\": [{\"lastUsedDate\": \"2024-01-02T03:04:05.000Z\", \"password\": \"old-%1\"}]}")
                        .arg(i).arg(int(rng())).arg(totp.isEmpty() ? QStringLiteral("null") : jsonText(totp));
        } else if (kind == 7) {
            item += QStringLiteral("\"type\": 2, \"secureNote\": {\"type\": 0}}");
        } else if (kind == 8) {
            // Adding 10000000 keeps the second half at eight digits for every i below 10,000: item
            // 18 gets 4111111110000018.
            item += QStringLiteral("\"type\": 3, \"card\": {\"cardholderName\": \"Holder %1\", \"brand\": \"Visa\", \"number\": \"41111111%2\", "
                                   "\"expMonth\": \"12\", \"expYear\": \"2030\", \"code\": \"123\"}}")
                        .arg(i).arg(10000000 + i);
        } else {
            item += QStringLiteral("\"type\": 4, \"identity\": {\"title\": \"Mx\", \"firstName\": \"First%1\", \"lastName\": \"Last\", "
                                   "\"email\": \"id%1@example.com\", \"phone\": \"+1 555 0100\", \"passportNumber\": \"X%1\"}}")
                        .arg(i);
        }
        out += item;
    }
    out += QStringLiteral("]}");
    return out;
}

QString bitwardenCsv()
{
    // Eleven columns, which each row below must match. Records end in CRLF, while the line breaks
    // inside quoted cells are bare LF.
    QString out = QStringLiteral("folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\r\n");
    for (int i = 0; i < kEntries; ++i) {
        // Only notes are set apart here; the positions that are cards and identities in the JSON
        // export (8 and 9) become logins without a code.
        const bool note = i % 10 == 7;
        QString totp;
        if (!note && i % 10 < 3)
            totp = QString::fromLatin1(kSecrets[i % 4]);
        else if (!note && i % 10 < 5)
            totp = QStringLiteral("otpauth://totp/Site%20%1:user%1@example.com?secret=JBFHX9CSUMMI2IFV&issuer=Site%20%1").arg(i);
        // The notes cell spans three lines and the fields cell two, so one row covers four lines
        // of text. The totp cell comes last for the same reason as in the JSON export.
        out += QStringLiteral("Folder %1,,%2,Site %3,%4,%5,0,https://site%3.example.com,user%3@example.com,pw-%3,%6\r\n")
                   .arg(i % 20)
                   .arg(note ? QStringLiteral("note") : QStringLiteral("login"))
                   .arg(i)
                   .arg(csvCell(notesFor(i)))
                   .arg(csvCell(QStringLiteral("PIN: %1\nRecovery: r-%1").arg(i)))
                   .arg(csvCell(totp));
    }
    return out;
}

// Resident memory in KiB from /proc/self/status ("VmRSS", "VmHWM").
long statusKiB(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string name;
    long value = -1;
    // Reads the first word of a line, then drops the rest unless it is the key with its colon. An
    // unreadable file or an absent key ends in -1.
    while (in >> name) {
        if (name == std::string(key) + ":") {
            in >> value;
            return value;
        }
        std::getline(in, name);
    }
    return -1;
}

// Resets the peak resident size to the current one (Linux); false where not allowed.
bool resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    // Writing 5 sets VmHWM back to the current resident size. QFile buffers the byte and hands it
    // over when refs is destroyed on return, before the caller starts its parse.
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

void run(const char* label, const QString& text)
{
    std::vector<double> cpu, wall;
    long peakAboveKiB = -1;
    qsizetype records = 0;
    // The result outlives both clock readings, so freeing the returned records stays out of the
    // times.
    for (int i = 0; i < 7; ++i) {
        BenchClock clock;
        clock.start();
        const DetectedImportResult result = ImportFormatDetector::detectAndParse(text, QStringLiteral("export"));
        cpu.push_back(clock.cpuMs());
        wall.push_back(clock.wallMs());
        records = result.records.size();
    }
    {
        // Peak memory in a run of its own: freed heap goes back first, so that the peak is
        // measured against what is in use (the page faults this costs stay out of the times).
        malloc_trim(0);
        // Read after the trim and before the parse, as the base that is subtracted from the peak.
        // If the reset fails, peakAboveKiB keeps its -1 and the report falls back to the process's
        // own peak.
        const long before = statusKiB("VmRSS");
        if (resetPeak()) {
            const DetectedImportResult result = ImportFormatDetector::detectAndParse(text, QStringLiteral("export"));
            peakAboveKiB = statusKiB("VmHWM") - before;
        }
    }
    std::vector<double> decode;
    // Only the JSON export starts with a brace; for the CSV, decode stays empty and its line is
    // left out of the report.
    if (text.startsWith(QLatin1Char('{'))) {
        for (int i = 0; i < 7; ++i) {
            BenchClock clock;
            clock.start();
            const ImportJsonValue root = ImportJson::decode(text);
            decode.push_back(clock.cpuMs());
        }
    }
    // The verdict rests on CPU time, so waiting for a busy core does not count against the target;
    // wall time is only printed beside it.
    const double ms = median(cpu);
    std::printf("%s: %lld records from %.1f MiB of text (UTF-16 in memory: %.1f MiB)\n", label, static_cast<long long>(records),
                text.toUtf8().size() / 1048576.0, text.size() * 2 / 1048576.0);
    std::printf("  detectAndParse, median of 7: %.1f ms CPU [%.1f ms wall], target < %.0f ms: %s\n", ms, median(wall),
                kTargetMs, ms < kTargetMs ? "met" : "NOT met");
    if (!decode.empty())
        std::printf("  of which JSON decoding alone (with freeing the tree): %.1f ms CPU\n", median(decode));
    if (peakAboveKiB >= 0)
        std::printf("  peak memory above the text already held: %.1f MiB\n", peakAboveKiB / 1024.0);
    else
        std::printf("  peak memory: cannot reset the peak here; process max RSS %.1f MiB\n", statusKiB("VmHWM") / 1024.0);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    AppLocaleState::setOverrideLocale(QStringLiteral("en"));
    // Both texts are built before the first run, so building them is in no measurement and both
    // are already resident when the memory base is read.
    const QString json = bitwardenJson();
    const QString csv = bitwardenCsv();
    std::printf("load average %s on %d cores; times are CPU time of the parsing thread\n", benchLoadAverage().c_str(),
                QThread::idealThreadCount());
    run("Bitwarden JSON", json);
    run("Bitwarden CSV", csv);
    // A missed target shows only in the printed verdict; the exit code is 0 either way.
    return 0;
}
