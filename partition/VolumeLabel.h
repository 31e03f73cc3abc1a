#pragma once
// A volume's label, read cheaply from the few structures that keep it, so
// that the volume list can name each volume before any parser runs:
//   FAT    the root folder's label entry, else the boot sector's ("NO NAME" is none)
//   exFAT  the root folder's volume-label entry (0x83)
//   NTFS   $Volume (MFT record 3), its $VOLUME_NAME attribute
//   ext    the superblock's volume name
//   HFS+   the root folder's name (the catalog thread record of folder 2)
// Damaged or missing structures give an empty label, never an error.

#include <string>

#include "device/VolumeView.h"
#include "partition/FsKind.h"

namespace tarnwell {

// The label of the volume that view holds, read as a volume of type; empty
// when it has none or type is not one of the file systems above.
std::string ReadVolumeLabel(const VolumeView& view, FsType type);

}  // namespace tarnwell
