#pragma once
// Commands a bridge path cannot carry. A bridge-path port (the vendor bridge, type 10) sends
// the vendor opcodes whose header only a SATA port carries with bytes 0-2 zero: the drive takes
// such a block as TEST UNIT READY, so the command answers success having done nothing. Nor does
// the path pass an ATA command. A step whose outcome rests on such a command is refused on that
// port before it sends anything, with the command named; the refusal's words stay with the port
// until its caller takes them for its records or its message.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The names the refusals give the commands.
inline constexpr std::string_view kCmdEraseAll = "ERASE ALL";            // vendor 0x02, system firmware
inline constexpr std::string_view kCmdWriteSpi = "WRITE SPI";            // vendor 0x0C
inline constexpr std::string_view kCmdInitDram = "INIT DRAM";            // vendor 0x3D
inline constexpr std::string_view kCmdNandSweep = "NAND SWEEP";          // vendor 0x41
inline constexpr std::string_view kCmdPatternLoop = "PATTERN LOOP";      // vendor 0x4E
inline constexpr std::string_view kCmdSetDeviceInfo = "SET DEVICE INFO"; // vendor 0x33
inline constexpr std::string_view kCmdClearSmart = "CLEAR SMART";        // vendor 0x40
inline constexpr std::string_view kCmdUnlockSysFw = "UNLOCK SYSFW";      // vendor 0x42, system firmware
inline constexpr std::string_view kCmdSetSmart = "SET SMART";            // vendor 0x44, system firmware
inline constexpr std::string_view kCmdEraseHeader = "ERASE HEADER";      // vendor 0x45, system firmware
inline constexpr std::string_view kCmdSetMaxAddress = "SET MAX ADDRESS"; // ATA

// The commands whose switch is on, in the order given: what a step's settings ask it to send.
std::vector<std::string_view> AskedCommands(std::initializer_list<std::pair<bool, std::string_view>> commands);

// "not sent: bridge type 10 carries no CLEAR SMART / SET SMART": why the commands are not sent
// on the port; empty when its path carries them (a SATA port or a SATA bridge) or none is named.
std::string NotCarriedWhy(uint8_t port, const std::vector<std::string_view>& commands);

// On a port whose path cannot carry the commands: logs "Port(n) <step> <why>", keeps the words
// for the port and returns true. Otherwise false, and nothing is kept.
bool RefuseNotCarried(uint8_t port, std::string_view step, const std::vector<std::string_view>& commands);

// A step on a bridge path whose outcome would rest only on the drive running its system
// firmware, which the path does not tell: logged and kept as a refusal is. Returns true on a
// bridge-path port.
bool RefuseUnaskedSystemMode(uint8_t port, std::string_view step);

// The words of the port's last refusal, cleared as they are taken; empty: none since the last.
std::string TakeNotCarriedWhy(uint8_t port);
