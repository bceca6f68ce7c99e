// The controller's AT text commands. Every answer is framed by CR LF:
//   AT+LTON=a,g,n AT+LTOFF= AT+FLASHON= AT+FLASHOFF= AT+MESHON= AT+MESHOFF=
//   AT+SENSORON= AT+SENSOROFF= (three signed 32-bit decimals) and
//   AT+SENDGETNODINFO                      -> CR LF "OK" CR LF
//   AT+GETFRMDATA                          -> CR LF <kFrameData> CR LF CR LF "OK" CR LF
//   anything else                          -> CR LF "ERROR" CR LF
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

// The fixed frame data: binary, with neither CR LF nor any status word.
//   bytes 0-1   0x1234 (low byte first)     byte 5   0xA5     byte 6  0x5A
//   bytes 7-10  0x12345678 (low byte first) byte 11  0x9C     byte 18 0xE7
//   the rest    filler (0x00 at byte 2; 0x80 upwards from byte 19)
constexpr uint8_t kFrameData[32] = {0x34, 0x12, 0x00, 0x03, 0x04, 0xA5, 0x5A, 0x78, 0x56, 0x34, 0x12,
                                    0x9C, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0xE7, 0x80, 0x81, 0x82,
                                    0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C};

constexpr size_t kMaxTextAnswer = 64;

// Answers one line (its bytes up to and including CR LF) into out; returns the length.
size_t answer_text(const uint8_t *line, size_t count, uint8_t *out);

}  // namespace sim
