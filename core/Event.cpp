/*
 * Classifies each engine Step three ways: the stage of the job it belongs to (PhaseOf), how it
 * ends the work (OutcomeOf), and why work was refused, failed or warned about (ReasonOf). PhaseOf
 * depends on the step alone and has a case for every Step enumerator. OutcomeOf also reads the
 * event's stopped, failed and partial fields for the steps that can end more than one way.
 * ReasonOf gives a reason mostly to steps whose outcome is Refused, Failed or Warning. The other
 * steps fall to a default of None.
 */
#include "core/Event.h"

namespace tarnwell {

// Every Step enumerator has a case and there is no default, so a compiler switch warning can point
// out a Step added without a phase.
Phase PhaseOf(Step step) {
    switch (step) {
        case Step::None: return Phase::None;
        case Step::SourceNotOpened:
        case Step::VolumeNotReadable:
        case Step::NoParser:
        case Step::ReaderMissing:
        case Step::ModeNotAvailable:
        case Step::FatModeNotAvailable:
        case Step::NtfsSelected:
        case Step::HfsPlusSelected:
        case Step::NtfsDeepScanning:
        // Choosing a parser and NTFS's first steps (selection, the start of a deep scan, the start
        // of MFT parsing) count as opening, before the boot sector is read.
        case Step::NtfsParsingMft: return Phase::Opening;
        case Step::NotThisFileSystem:
        case Step::ExFatUnreadable:
        case Step::ExtUnreadable:
        case Step::VolumeTooSmall:
        case Step::BadClusterSize:
        case Step::NtfsBootFine:
        case Step::NtfsBootCorrupt:
        // NtfsBootFine and NtfsBootCorrupt both land here, because the phase tells what was being
        // read, not whether the read worked.
        case Step::HfsBadBlockSize: return Phase::ReadingBootSector;
        case Step::NoHeap:
        case Step::NoTable:
        case Step::NoDataArea:
        case Step::NoMftRecord:
        case Step::HfsCatalogUnreadable:
        case Step::FindingTables:
        case Step::FoundTable:
        case Step::ExtGroup:
        case Step::NtfsGotRun:
        case Step::NtfsFoundMft:
        case Step::NtfsGotMftRun:
        case Step::NtfsRunCluster: return Phase::ReadingTables;
        case Step::FindingEntries:
        case Step::ProcessingEntries:
        case Step::FoundEntry:
        case Step::ExtInode:
        case Step::ExtInodesDone:
        case Step::NtfsRecord:
        case Step::NtfsDeepRecord:
        case Step::NtfsMftCandidate:
        case Step::HfsScanningNodes: return Phase::ReadingRecords;
        case Step::TreeInRows:
        case Step::TreeCreating:
        case Step::TreeCreated:
        case Step::ExFatTreeCreating:
        case Step::AdvancedDirectories:
        case Step::AdvancedTree:
        case Step::ClearingRows:
        case Step::ParentChild:
        case Step::ParentChildRecord:
        case Step::RootEntries: return Phase::BuildingTree;
        case Step::PartitionScan:
        case Step::GptHeaderMissing:
        case Step::VolumeFound:
        case Step::TypeFound:
        case Step::UnknownVolumeFound:
        // GptHeaderMissing stays in the partition scan phase. OutcomeOf gives it None, so the scan
        // goes on.
        case Step::PartitionsScanned: return Phase::ScanningPartitions;
        case Step::ScanFailed:
        case Step::ScanAborted:
        case Step::ScanDone:
        case Step::ScanFinished:
        case Step::ScanStopped:
        // CheckingDeleted, a count of deleted files judged so far, is grouped with the steps that
        // end a scan.
        case Step::CheckingDeleted: return Phase::Finishing;
        case Step::Busy:
        case Step::Paused:
        case Step::Resumed:
        case Step::ScanStopAsked:
        case Step::CarveStopAsked: return Phase::Control;
        // EarlierFolders is a search of the volume for the folders of an earlier FAT, so it is
        // grouped with searching.
        case Step::EarlierFolders:
        case Step::SearchHit:
        case Step::SearchFailed:
        case Step::SearchInvalidPattern:
        case Step::SearchFinished: return Phase::Searching;
        case Step::NoOutputFolder:
        case Step::NothingSelected:
        case Step::OutputRefused:
        case Step::SaveConfirm:
        case Step::SavingFile:
        case Step::SaveEnded:
        case Step::SaveFailed:
        case Step::FileSaveFailed:
        case Step::FileNotSaved:
        case Step::FileSaved:
        case Step::IsDirectory:
        case Step::DataUnreadable:
        case Step::Exception:
        case Step::CarveSaving:
        case Step::CarveSaveEnded: return Phase::Saving;
        case Step::SignatureFileError:
        case Step::SignaturesLeftOut:
        case Step::NoSignatureFile:
        case Step::NoSignatureTypes:
        case Step::ZeroSizeVolume:
        case Step::CarveNoSource:
        case Step::Carving:
        case Step::CarveFinished:
        case Step::CarveEnded:
        case Step::UnreadableSectors:
        case Step::CarveFailed: return Phase::Carving;
    }
    // Reached only for a value outside the enumerators, such as one cast from a wider integer,
    // because every listed case returns.
    return Phase::None;
}

// Progress steps fall to the default and yield None, which means work goes on. Only the
// end-of-save, file-saved and end-of-carve steps look past e.step to the event's fields.
Outcome OutcomeOf(const Event& e) {
    switch (e.step) {
        case Step::SourceNotOpened:
        case Step::VolumeNotReadable:
        case Step::NoParser:
        case Step::ReaderMissing:
        case Step::ModeNotAvailable:
        case Step::FatModeNotAvailable:
        case Step::NotThisFileSystem:
        case Step::ExFatUnreadable:
        case Step::ExtUnreadable:
        case Step::VolumeTooSmall:
        case Step::BadClusterSize:
        case Step::NoTable:
        case Step::NoDataArea:
        case Step::NoMftRecord:
        case Step::HfsBadBlockSize:
        case Step::HfsCatalogUnreadable:
        case Step::Busy:
        case Step::SearchInvalidPattern:
        case Step::NoOutputFolder:
        case Step::NothingSelected:
        case Step::OutputRefused:
        case Step::IsDirectory:
        case Step::SignatureFileError:
        case Step::NoSignatureFile:
        case Step::NoSignatureTypes:
        case Step::ZeroSizeVolume:
        case Step::CarveNoSource: return Outcome::Refused;
        case Step::ScanFailed:
        case Step::ScanAborted:
        case Step::SearchFailed:
        case Step::SaveFailed:
        case Step::FileSaveFailed:
        case Step::FileNotSaved:
        case Step::DataUnreadable:
        case Step::Exception:
        case Step::CarveFailed: return Outcome::Failed;
        case Step::NoHeap:  // the tree is still built, from the entries alone
        case Step::SignaturesLeftOut:
        case Step::UnreadableSectors: return Outcome::Warning;
        case Step::ScanStopped: return Outcome::Stopped;
        case Step::ScanDone:
        case Step::ScanFinished:
        case Step::SearchFinished:
        case Step::PartitionsScanned: return Outcome::Done;
        // stopped wins over everything else. Otherwise any failed or partial file turns a finished
        // save into a warning: stopped=false, failed=0, partial=2 gives Warning, and all three at
        // zero gives Done.
        case Step::SaveEnded:
        case Step::CarveSaveEnded:
            if (e.stopped) return Outcome::Stopped;
            return e.failed > 0 || e.partial > 0 ? Outcome::Warning : Outcome::Done;
        // A single file written only in part (partial above 0) is a warning rather than done.
        case Step::FileSaved: return e.partial > 0 ? Outcome::Warning : Outcome::Done;
        case Step::CarveFinished:
        // The carving end steps ignore failed and partial, so only stopped decides.
        case Step::CarveEnded: return e.stopped ? Outcome::Stopped : Outcome::Done;
        default: return Outcome::None;
    }
}

// Gives the reason a front end words for a refused, failed or warning step. Every step not listed
// gets Reason::None through the default.
Reason ReasonOf(Step step) {
    switch (step) {
        case Step::NotThisFileSystem: return Reason::NotThisFileSystem;
        case Step::ModeNotAvailable:
        // Both mode steps share one reason, and the event's name and kind tell the mode and the
        // file system apart.
        case Step::FatModeNotAvailable: return Reason::ModeNotAvailable;
        case Step::VolumeNotReadable:
        case Step::NoParser:
        case Step::ReaderMissing: return Reason::NoReader;
        case Step::SourceNotOpened:
        case Step::ExFatUnreadable:
        case Step::ExtUnreadable:
        case Step::HfsCatalogUnreadable:
        case Step::CarveNoSource:
        // DataUnreadable fails while the other steps here refuse, but all of them share
        // Unreadable.
        case Step::DataUnreadable: return Reason::Unreadable;
        case Step::VolumeTooSmall:
        case Step::BadClusterSize:
        case Step::NoHeap:
        case Step::NoTable:
        case Step::NoDataArea:
        case Step::NoMftRecord:
        // NoHeap maps to NoStructure even though OutcomeOf only warns on it.
        case Step::HfsBadBlockSize: return Reason::NoStructure;
        case Step::Busy: return Reason::Busy;
        case Step::NothingSelected:
        case Step::IsDirectory: return Reason::NothingSelected;
        case Step::NoOutputFolder: return Reason::NoOutputFolder;
        case Step::OutputRefused: return Reason::OutputRefused;
        case Step::SignatureFileError:
        case Step::NoSignatureFile:
        case Step::NoSignatureTypes:
        case Step::SignaturesLeftOut: return Reason::NoSignatures;
        case Step::ZeroSizeVolume: return Reason::ZeroSize;
        case Step::SearchInvalidPattern: return Reason::InvalidPattern;
        case Step::ScanFailed:
        case Step::SearchFailed:
        case Step::SaveFailed:
        case Step::FileSaveFailed:
        case Step::Exception:
        // Each of these steps carries a detail text, which is the error's own wording.
        case Step::CarveFailed: return Reason::Exception;
        case Step::UnreadableSectors: return Reason::UnreadableSectors;
        default: return Reason::None;
    }
}

}  // namespace tarnwell
