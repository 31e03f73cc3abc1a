/*
 * Turns MBR type bytes and GPT type GUIDs into the names shown beside a volume, by linear search
 * of two fixed tables. A GPT GUID is first turned into its written text by GuidText and then
 * matched as a string, so the GPT table's entries must be in that exact uppercase form. A type
 * found in neither table is shown as its raw value.
 */
#include "partition/PartitionTypes.h"

#include <cstdio>

namespace tarnwell {

namespace {

struct MbrName {
    std::uint8_t type;
    const char* name;
};

// Searched in order, first match wins, so entries need no sorting; each byte should appear once.
constexpr MbrName kMbrNames[] = {
    {0x01, "FAT12"},           {0x04, "FAT16 <32M"},        {0x05, "Extended"},
    {0x06, "FAT16"},           {0x07, "NTFS / exFAT"},      {0x0B, "FAT32"},
    {0x0C, "FAT32 (LBA)"},     {0x0E, "FAT16 (LBA)"},       {0x0F, "Extended (LBA)"},
    {0x11, "Hidden FAT12"},    {0x14, "Hidden FAT16 <32M"}, {0x16, "Hidden FAT16"},
    {0x17, "Hidden NTFS / exFAT"}, {0x1B, "Hidden FAT32"},  {0x1C, "Hidden FAT32 (LBA)"},
    {0x1E, "Hidden FAT16 (LBA)"}, {0x27, "Windows recovery"}, {0x42, "Windows dynamic"},
    {0x82, "Linux swap"},      {0x83, "Linux"},             {0x85, "Linux extended"},
    {0x8E, "Linux LVM"},       {0xA5, "FreeBSD"},           {0xA6, "OpenBSD"},
    {0xA8, "Apple UFS"},       {0xA9, "NetBSD"},            {0xAB, "Apple boot"},
    {0xAF, "HFS / HFS+"},      {0xBF, "Solaris"},           {0xDA, "Non-FS data"},
    {0xE8, "LUKS"},            {0xEE, "GPT protective"},    {0xEF, "EFI system"},
    {0xFB, "VMware VMFS"},     {0xFD, "Linux RAID"},
};

// GUIDs as they are written: the first three groups are stored little-endian.
struct GptName {
    const char* guid;
    const char* name;
};

// Compared by exact string match against GuidText's output, which prints uppercase hex digits, so
// a lowercase entry here would never match.
constexpr GptName kGptNames[] = {
    {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI system"},
    {"21686148-6449-6E6F-744E-656564454649", "BIOS boot"},
    {"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "Microsoft reserved"},
    {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Microsoft basic data"},
    {"DE94BBA4-06D1-4D40-A16A-BFD50179D6AC", "Windows recovery"},
    {"5808C8AA-7E8F-42E0-85D2-E1E90434CFB3", "Windows LDM metadata"},
    {"AF9B60A0-1431-4F62-BC68-3311714A69AD", "Windows LDM data"},
    {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", "Linux filesystem"},
    {"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "Linux swap"},
    {"E6D6D379-F507-44C2-A23C-238F2A3DF928", "Linux LVM"},
    {"A19D880F-05FC-4D3B-A006-743F0F84911E", "Linux RAID"},
    {"CA7D7CCB-63ED-4C53-861C-1742536059CC", "Linux LUKS"},
    {"44479540-F297-41B2-9AF7-D131D5F0458A", "Linux root (x86)"},
    {"4F68BCE3-E8CD-4DB1-96E7-FBCAF984B709", "Linux root (x86-64)"},
    {"933AC7E1-2EB4-4F13-B844-0E14E2AEF915", "Linux home"},
    {"BC13C2FF-59E6-4262-A352-B275FD6F7172", "Linux extended boot"},
    {"48465300-0000-11AA-AA11-00306543ECAC", "Apple HFS/HFS+"},
    {"7C3457EF-0000-11AA-AA11-00306543ECAC", "Apple APFS"},
    {"516E7CB4-6ECF-11D6-8FF8-00022D09712B", "FreeBSD data"},
    {"516E7CB5-6ECF-11D6-8FF8-00022D09712B", "FreeBSD swap"},
    {"516E7CB6-6ECF-11D6-8FF8-00022D09712B", "FreeBSD UFS"},
    {"516E7CBA-6ECF-11D6-8FF8-00022D09712B", "FreeBSD ZFS"},
    {"6A898CC3-1DD2-11B2-99A6-080020736631", "Solaris /usr, Apple ZFS"},
};

// Reads the 16 GUID bytes, the first three groups as little-endian numbers and the last eight one
// byte at a time. The 36 characters plus the terminator fit in the 40-byte buffer.
std::string GuidText(ByteView g) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Le32(0), g.Le16(4),
                  g.Le16(6), g.U8(8), g.U8(9), g.U8(10), g.U8(11), g.U8(12), g.U8(13), g.U8(14), g.U8(15));
    return text;
}

}  // namespace

std::string MbrTypeName(std::uint8_t type) {
    char hex[8];
    // "0x" plus two lowercase digits and the terminator is 5 bytes, within 8. For example, 0x83
    // gives "Linux (0x83)", and an unlisted 0x9f gives "type 0x9f".
    std::snprintf(hex, sizeof hex, "0x%02x", type);
    for (const MbrName& n : kMbrNames)
        if (n.type == type) return std::string(n.name) + " (" + hex + ")";
    return std::string("type ") + hex;
}

std::string GptTypeName(ByteView guid) {
    const std::string text = GuidText(guid);
    for (const GptName& n : kGptNames)
        if (text == n.guid) return n.name;
    return text;
}

// Rests on the table's name text, so renaming that entry in kGptNames changes this result.
bool IsMicrosoftReservedType(ByteView guid) { return GptTypeName(guid) == "Microsoft reserved"; }

}  // namespace tarnwell
