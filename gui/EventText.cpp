/*
 * Turns the progress and result Events of scans, carving, searching and saving into the sentences
 * users see. Text holds the one wording for each Step, built from the event's kind, counts, name,
 * detail and lines. StatusText reuses it for the status line, replacing a few steps with shorter
 * forms. MessageText gives the full wording for messages, and AppendText words the outcome of
 * adding a file type to the settings file.
 */
#include "gui/EventText.h"

#include <cstdio>

namespace tarnwell {

namespace {
// Shared by VolumeNotReadable and NoParser so both read alike.
const char* const kNoFileSystem =
    "This volume holds no file system that can be read. Go Back and choose another volume or mode, or treat it as "
    "RAW to recover files by their type.";
const char* const kScanDone = "The scan is done. Tick the files you want and press Save.";
const char* const kCarveDone =
    "The search by file type is done. Tick the files you want and press Save; an empty list means nothing was found.";
// A stopped scan must not read as a finished one: its rows are only part of the volume's.
const char* const kStopped =
    "The scan was stopped before the end. Only what was found until then is listed; tick what you want and press Save.";

// snprintf cuts output longer than the 160-byte buffer. b defaults to 0 for formats with one %lld,
// and the unused extra argument is ignored. Both values are long long to match %lld.
std::string Format(const char* format, long long a, long long b = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// Each line is prefixed with a newline, so the result can be appended to a sentence. Example: 10
// lines with most 8 give 8 lines and then "\n..."; no lines give an empty string.
std::string Joined(const std::vector<std::string>& lines, std::size_t most) {
    std::string text;
    for (std::size_t i = 0; i < lines.size() && i < most; ++i) text += "\n" + lines[i];
    if (lines.size() > most) text += "\n...";
    return text;
}

// The names users know the FAT kinds by (FAT12 is read as FAT16).
const char* FatText(const std::string& kind) {
    // Any other kind, fat12 and fat16 included, reads as FAT16.
    if (kind == "fat32") return "FAT32";
    if (kind == "exfat") return "exFAT";
    return "FAT16";
}

// Only the first character, and only an ASCII lower-case letter, is raised: "deep" becomes "Deep";
// an empty string stays empty.
std::string Capital(std::string s) {
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
}

// An unlisted kind gives an empty string here, unlike TypeFoundText, which has a fallback text.
std::string VolumeFoundText(const Event& e) {
    if (e.kind == "ntfs") return Format("Found NTFS volume %lld...", e.count);
    if (e.kind == "fat12") return "Found a FAT12 volume...";
    if (e.kind == "fat16") return "Found a FAT16 volume...";
    if (e.kind == "fat32") return "Found a FAT32 volume...";
    if (e.kind == "exfat") return "Found an exFAT volume...";
    if (e.kind == "hfsplus") return "Found an HFS+ volume...";
    if (e.kind == "ext") return "Found an ext2/ext3/ext4 volume...";
    return {};
}

std::string TypeFoundText(const Event& e) {
    // The volume number is shown only when count is above zero.
    if (e.kind == "ntfs") return e.count > 0 ? Format("Found NTFS volume %lld...", e.count) : "Found an NTFS volume...";
    if (e.kind == "fat16") return "Found a FAT16 volume...";
    if (e.kind == "fat32") return "Found a FAT32 volume...";
    if (e.kind == "exfat") return "Found an exFAT volume...";
    if (e.kind == "dynamic") return "Found a dynamic disk volume...";
    if (e.kind == "ext2") return "Found an ext2 volume...";
    if (e.kind == "ext") return "Found an ext2/ext3/ext4 volume...";
    return "Found a volume of an unknown kind...";
}

// "work done" only when nothing stopped, failed or came out partial. Example: count 5, total 7,
// partial 1, failed 1 gives "Saving ended: 5 of 7 files written whole, 1 partial, 1 failed."
// followed by up to 8 lines. It takes two Format calls because each call takes at most two values.
std::string SaveEndText(const Event& e) {
    if (!e.stopped && e.failed == 0 && e.partial == 0) return "work done";
    return Format(e.stopped ? "Saving stopped: %lld of %lld files written whole, " : "Saving ended: %lld of %lld files written whole, ",
                  e.count, e.total) +
           Format("%lld partial, %lld failed.", e.partial, e.failed) + Joined(e.lines, 8);
}

std::string CarveSaveEndText(const Event& e) {
    // "work done" only for a save that wrote every file it was asked for.
    const char* lead = e.stopped ? "Saving stopped" : e.failed > 0 ? "Saving ended" : "work done";
    std::string text = std::string(lead) + ": " + Format("%lld of %lld files written into ", e.count, e.total) + e.name;
    if (e.failed > 0) text += "\n" + std::to_string(e.failed) + " could not be written:" + Joined(e.lines, 8);
    if (e.stopped) text += "\nStopped before the rest were written.";
    return text;
}

// The one text a step has wherever it shows.
std::string Text(const Event& e) {
    // Each Step has its own case; steps that share a wording still get separate cases.
    switch (e.step) {
        case Step::None: return {};
        case Step::SourceNotOpened: return "The drive or image could not be opened.";
        case Step::VolumeNotReadable: return kNoFileSystem;
        // Names the volume kind after the shared sentence.
        case Step::NoParser: return std::string(kNoFileSystem) + " (" + e.kind + " volumes cannot be read by this build.)";
        case Step::ReaderMissing:
            return "The drive or image is no longer open. Go Back to the first page and choose it again.";
        case Step::ModeNotAvailable:
            return "The " + Capital(e.name) + " mode is not available for " + e.kind + " volumes.";
        case Step::FatModeNotAvailable:
            // A name of "deep" picks the deep scan and any other name the advanced scan; a kind
            // other than fat32 is named "FAT12 and FAT16".
            return std::string(e.name == "deep" ? "The deep scan" : "The advanced scan") + " is not available for " +
                   (e.kind == "fat32" ? "FAT32" : "FAT12 and FAT16") +
                   " volumes yet; the standard and advanced scans read them.";
        case Step::NotThisFileSystem:
            if (e.kind == "ext") return "No ext2/ext3/ext4 superblock was found on this volume.";
            // ext has its own sentence; of the other kinds only exfat takes "an", and FatText
            // names the kind.
            return std::string("The selected volume does not hold ") + (e.kind == "exfat" ? "an " : "a ") + FatText(e.kind) +
                   " file system.";
        case Step::NtfsSelected: return "Reading the NTFS volume...";
        case Step::HfsPlusSelected: return "Reading the HFS+ volume...";
        case Step::ExFatUnreadable: return "The exFAT volume cannot be read.";
        case Step::ExtUnreadable: return "The volume cannot be read.";
        case Step::VolumeTooSmall:
            return e.kind == "exfat" ? "The volume is too small to hold an exFAT file system."
                                     : "The volume is too small to hold a FAT file system.";
        case Step::BadClusterSize: return "The picked cluster size is not one an exFAT volume can have.";
        case Step::NoHeap: return "No cluster heap was found on this exFAT volume.";
        case Step::NoTable:
            // Any kind but fat32 is named FAT16.
            return std::string("No ") + (e.kind == "fat32" ? "FAT32" : "FAT16") + " allocation table was found on this volume.";
        case Step::NoDataArea: return "The picked table and cluster size leave no data area.";
        case Step::NoMftRecord: return "The picked MFT candidate holds no usable MFT record.";
        case Step::HfsBadBlockSize: return "The HFS+ volume header gives an impossible block size; the volume cannot be read.";
        case Step::HfsCatalogUnreadable: return "The catalog file cannot be read";
        case Step::FindingTables: return std::string("Looking for the ") + FatText(e.kind) + " allocation tables...";
        case Step::FoundTable: return Format("Found allocation table %lld.", e.count);
        case Step::FindingEntries:
            return std::string("Reading the files and folders of the ") + FatText(e.kind) + " volume...";
        case Step::ProcessingEntries: return "Reading the files and folders...";
        case Step::FoundEntry: return Format("Found entry %lld.", e.count);
        case Step::EarlierFolders: return "Searching the volume for folders of the earlier file system...";
        case Step::ExtGroup: return Format("Reading block group %lld of %lld...", e.count, e.total);
        case Step::ExtInode: return Format("Reading inode %lld of %lld...", e.count, e.total);
        case Step::ExtInodesDone: return Format("Read inode %lld of %lld.", e.count, e.total);
        case Step::NtfsDeepScanning: return "Searching the whole volume for MFT records...";
        case Step::NtfsParsingMft: return "Reading the MFT...";
        case Step::NtfsBootFine: return "The boot sector is fine. Locating the MFT...";
        case Step::NtfsGotRun: return "The MFT was located.";
        case Step::NtfsBootCorrupt: return "The boot sector is damaged. Searching for the MFT...";
        case Step::NtfsFoundMft: return "Found the MFT. Locating its parts...";
        case Step::NtfsGotMftRun: return "The parts of the MFT were located.";
        case Step::NtfsRunCluster: return Format("Reading the MFT from cluster %lld...", e.count);
        case Step::NtfsRecord: return Format("Reading MFT record %lld...", e.count);
        case Step::NtfsDeepRecord: return Format("Found MFT record %lld. Reading it...", e.count);
        case Step::NtfsMftCandidate: return Format("Found possible MFT start %lld. Reading it...", e.count);
        case Step::HfsScanningNodes: return "Searching the volume for catalog nodes...";
        case Step::TreeInRows: return "Putting the files in their folders...";
        case Step::TreeCreating: return "Building the folder tree...";
        case Step::TreeCreated: return "The folder tree is built.";
        case Step::ExFatTreeCreating: return "Building the folder tree...";
        case Step::AdvancedDirectories: return "Rebuilding the folders found...";
        case Step::AdvancedTree: return "Building the folder tree...";
        case Step::ClearingRows: return "Tidying up...";
        case Step::ParentChild: return "Linking files to their folders...";
        case Step::ParentChildRecord: return Format("Linking record %lld of %lld to its folder...", e.count, e.total);
        case Step::RootEntries: return "Listing the top folder...";
        case Step::PartitionScan: return "Reading the partition table...";
        case Step::GptHeaderMissing: return "GPT header not found.";
        case Step::VolumeFound: return VolumeFoundText(e);
        case Step::TypeFound: return TypeFoundText(e);
        case Step::UnknownVolumeFound: return "Found a volume of an unknown kind...";
        case Step::PartitionsScanned: return "The partition table was read.";
        case Step::ScanFailed: return "The scan failed: " + e.detail + ". What it found is not shown.";
        case Step::ScanAborted: return "The scan was stopped.";
        case Step::ScanDone: return "The scan is done.";
        case Step::ScanFinished: return kScanDone;
        case Step::ScanStopped: return kStopped;
        case Step::CheckingDeleted: return Format("Checking deleted file %lld of %lld...", e.count, e.total);
        case Step::Busy: return "Please wait: this page is still working.";
        case Step::Paused: return "Paused. Press Resume to go on.";
        case Step::Resumed: return "Resumed.";
        case Step::ScanStopAsked: return "Stopping. Please wait...";
        case Step::CarveStopAsked: return "Stopping. Please wait...";
        case Step::SearchHit: return Format("%lld file(s) found", e.count);
        case Step::SearchFailed: return "The search failed: " + e.detail + ".";
        case Step::SearchInvalidPattern:
            return "The search text holds characters that cannot be searched for. Try another name.";
        case Step::SearchFinished: return "The search is done.";
        case Step::NoOutputFolder: return "Choose the folder to save into first (on another drive).";
        case Step::NothingSelected: return "Tick the files or folders you want to save first.";
        // OutputRefused, DataUnreadable and SignatureFileError show the event's detail as it is.
        case Step::OutputRefused: return e.detail;
        case Step::SaveConfirm:
            return Format("%lld files will be saved. Do you want to continue?", e.count);
        case Step::SavingFile: return "Saving " + e.name;
        case Step::SaveEnded: return SaveEndText(e);
        case Step::SaveFailed: return "The save failed: " + e.detail + ".";
        case Step::FileSaveFailed: return "The file could not be saved: " + e.detail + ".";
        case Step::FileNotSaved:
            // The colon and detail are added only when there is a detail.
            return "The file " + e.name + " could not be saved" + (e.detail.empty() ? "" : ": " + e.detail);
        case Step::FileSaved: {
            // Both parts are optional and joined by a newline; with no detail and partial 0 the
            // text is empty.
            std::string text;
            if (!e.detail.empty()) text = "The file was saved as " + e.detail;
            if (e.partial > 0)
                text += std::string(text.empty() ? "" : "\n") + "The file " + e.name +
                        " was saved partly: some of its data could not be read and stands as zeros.";
            return text;
        }
        case Step::IsDirectory: return e.name + " is a folder. Tick it, or the files in it, to save them.";
        case Step::DataUnreadable: return e.detail;
        case Step::Exception: return "An error stopped the work: " + e.detail;
        case Step::SignatureFileError: return e.detail;
        case Step::SignaturesLeftOut: return "Some signature types were left out:" + Joined(e.lines, 8);
        case Step::NoSignatureFile:
            return "Choose a settings file first, or tick \"Load Default Items\" to use the built-in file types.";
        case Step::NoSignatureTypes:
            return "No file types are loaded, so there is nothing to look for. "
                   "Tick \"Load Default Items\" or choose a valid settings file.";
        case Step::ZeroSizeVolume:
            return "The volume has no size. Go Back and give it an end sector after its start sector.";
        case Step::CarveNoSource:
            return "The drive could not be opened for reading, so nothing can be recovered from it. "
                   "Go Back and choose the drive again.";
        case Step::Carving: return "Searching for files by their type...";
        // A stopped carve uses the same warning as a stopped scan.
        case Step::CarveFinished: return e.stopped ? kStopped : kCarveDone;
        case Step::CarveEnded: return e.stopped ? "Processing stopped" : "Processing done";
        case Step::UnreadableSectors:
            return Format("%lld sectors could not be read; they were taken as zeros.", e.count);
        case Step::CarveSaving: return "Saving files...";
        case Step::CarveSaveEnded: return CarveSaveEndText(e);
        case Step::CarveFailed:
            return e.detail.empty() ? std::string("The carve failed: an unknown error.")
                                    : "The carve failed: " + e.detail + ".";
    }
    // Reached only for a Step value that no case names.
    return {};
}
}  // namespace

// Shorter forms for the status line. Every step not named here shows its full Text.
std::string StatusText(const Event& e) {
    switch (e.step) {
        case Step::VolumeNotReadable:
        case Step::NoParser: return "No file system that can be read. Go Back.";
        case Step::SaveEnded: {
            // For an unfinished save only the first line of the summary is shown; find returns
            // npos when there is no newline, and substr then keeps the whole text.
            if (OutcomeOf(e) == Outcome::Done) return {};  // the page says what a whole save did
            std::string text = SaveEndText(e);
            return text.substr(0, text.find('\n'));
        }
        // The status line does not repeat the counts or the list of files.
        case Step::CarveSaveEnded: return e.failed > 0 ? "Saving done, with files not written" : "Saving done";
        default: return Text(e);
    }
}

// Messages always get the full wording, with none of StatusText's short forms.
std::string MessageText(const Event& e) { return Text(e); }

// path appears only in the WriteFailed wording.
std::string AppendText(AppendResult result, const std::string& path) {
    switch (result) {
        case AppendResult::Appended: return "The file type was added to the settings file.";
        case AppendResult::CannotCreate: return "The settings file cannot be created.";
        case AppendResult::FileFull: return "A settings file holds at most 256 file types.";
        case AppendResult::WriteFailed: return "the record could not be written to " + path;
    }
    return {};
}

}  // namespace tarnwell
