// Where and why a decode stopped. Every stage reports one of these beside what
// it found; kOk means the stage handed on a result.
#pragma once

#include <cstdint>

namespace qrscan {

enum class QrOutcome : uint8_t {
  kOk,
  kCannotOpen,           // the file could not be opened or read
  kNotAPicture,          // no BMP, PNG or JPEG signature (or name, where the name decides)
  kUnsupportedPicture,   // a picture of a kind or layout the readers do not take
  kCorruptPicture,       // the picture's data is damaged or cut short
  kTooLarge,             // more pixels than a decode accepts
  kNoFinderPatterns,     // fewer than three finder patterns were found
  kNoAcceptedTriple,     // finder patterns, but no three that form a symbol
  kNoFormatInformation,  // neither copy of the format information reads
  kVersion,              // the version could not be read or does not fit
  kReedSolomon,          // a block has more errors than it can correct
  kDataStream,           // the corrected data is not a valid data stream
  kOutOfMemory,          // memory ran short
};

// What a stage hands on: its value, to be read on only when the outcome is
// kOk, and where it stopped otherwise.
template <class T>
struct QrStaged {
  QrOutcome outcome = QrOutcome::kOk;
  T value{};
  bool ok() const { return outcome == QrOutcome::kOk; }
};

// A short English text for the outcome, for messages.
constexpr const char* qr_outcome_text(QrOutcome outcome) {
  switch (outcome) {
    case QrOutcome::kOk:
      return "ok";
    case QrOutcome::kCannotOpen:
      return "cannot open the file";
    case QrOutcome::kNotAPicture:
      return "not a supported picture";
    case QrOutcome::kUnsupportedPicture:
      return "unsupported picture";
    case QrOutcome::kCorruptPicture:
      return "corrupt picture";
    case QrOutcome::kTooLarge:
      return "picture too large";
    case QrOutcome::kNoFinderPatterns:
      return "no finder patterns found";
    case QrOutcome::kNoAcceptedTriple:
      return "no three finder patterns form a symbol";
    case QrOutcome::kNoFormatInformation:
      return "format information unreadable";
    case QrOutcome::kVersion:
      return "version unreadable";
    case QrOutcome::kReedSolomon:
      return "too many errors to correct";
    case QrOutcome::kDataStream:
      return "invalid data stream";
    case QrOutcome::kOutOfMemory:
      return "out of memory";
  }
  return "unknown outcome";
}

}  // namespace qrscan
