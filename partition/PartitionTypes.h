#pragma once
// The names of partition types, as a user reads them beside the volume: MBR
// type bytes and GPT type GUIDs.

#include <cstdint>
#include <string>

#include "core/ByteView.h"

namespace tarnwell {

// "Linux swap (0x82)"; "type 0x9f" for a byte we have no name for.
std::string MbrTypeName(std::uint8_t type);

// The name of the GPT type GUID in the 16 bytes of guid ("Linux swap",
// "Microsoft basic data"); the GUID as text for one we have no name for.
std::string GptTypeName(ByteView guid);

// Whether the GUID is the Microsoft reserved partition's.
bool IsMicrosoftReservedType(ByteView guid);

}  // namespace tarnwell
