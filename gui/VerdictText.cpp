/*
 * Turns a file's verdict into the wizard's text: one word per verdict, a few evidence sentences,
 * and a comma-separated tally of verdict counts. The evidence text builds its overwritten,
 * unreadable and damaged sentences first. Intact has its own wording and returns early. Every
 * other verdict leads with its own sentence and then adds any other problem that was seen.
 */
#include "gui/VerdictText.h"

#include <QLocale>
#include <QStringList>

#include "core/DisplayText.h"

namespace tarnwell {

namespace {
// Sizes are shown in the form BinarySizeText gives, wrapped for Qt.
QString Size(std::uint64_t bytes) { return QString::fromStdString(BinarySizeText(bytes)); }

// The wizard speaks English: byte positions are grouped as English groups them.
QString Number(std::uint64_t n) { return QLocale(QLocale::English).toString(static_cast<qulonglong>(n)); }

// Structure names are shown upper-cased, so "zip" reads as "ZIP".
QString StructureName(const std::string& structure) { return QString::fromStdString(structure).toUpper(); }
}  // namespace

QString VerdictWord(Verdict verdict) {
    switch (verdict) {
        case Verdict::Intact: return "Intact";
        case Verdict::Overwritten: return "Overwritten";
        case Verdict::Damaged: return "Damaged";
        case Verdict::Partial: return "Partial";
        case Verdict::None: break;
    }
    // Verdict::None, and any value outside the listed cases, ends here with an empty string.
    return {};
}

// The three sentences are built up front so the lead line and the follow-up lines use the same
// words. The damaged sentence stays empty when no break position was recorded.
QString VerdictEvidenceText(const FileVerdict& v) {
    const QString overwritten = QString("%1 of it lie in clusters another file uses now.").arg(Size(v.overwrittenBytes));
    const QString unreadable = QString("%1 could not be read.").arg(Size(v.unreadableBytes));
    const QString damaged = v.damagedAt ? QString("Its %1 structure breaks at byte %2.")
                                              .arg(StructureName(v.structure), Number(*v.damagedAt))
                                        : QString();
    QStringList lines;
    switch (v.kind) {
        case Verdict::None: return {};
        case Verdict::Intact:
            // The claim depends on what was checked: with allocation checked it speaks of
            // clusters, otherwise only of readable bytes.
            lines << (v.allocationChecked ? QString("No other file uses its clusters now.")
                                          : QString("Its bytes could all be read."));
            if (!v.structure.empty()) lines << QString("Its %1 structure holds to its end.").arg(StructureName(v.structure));
            if (v.trueEnd)
                lines << QString("It ends at byte %1: the rest of its recorded size lies in another file's clusters.")
                             .arg(Number(*v.trueEnd));
            // This early return keeps the follow-up lines below off an intact verdict.
            return lines.join('\n');
        case Verdict::Overwritten: lines << overwritten; break;
        case Verdict::Damaged: lines << damaged; break;
        case Verdict::Partial: lines << unreadable; break;
    }
    // The verdict names the worst; what else was seen is said after it.
    if (v.kind != Verdict::Overwritten && v.overwrittenBytes > 0) lines << overwritten;
    if (v.kind != Verdict::Partial && v.unreadableBytes > 0) lines << unreadable;
    if (v.kind != Verdict::Damaged && v.damagedAt) lines << damaged;
    return lines.join('\n');
}

QString VerdictCountsText(const std::function<std::uint64_t(Verdict)>& count) {
    QStringList parts;
    for (Verdict v : {Verdict::Intact, Verdict::Overwritten, Verdict::Damaged, Verdict::Partial})
        if (const std::uint64_t n = count(v)) parts << QString("%1 %2").arg(n).arg(QString::fromLatin1(VerdictName(v)));
    return parts.join(", ");
}

}  // namespace tarnwell
