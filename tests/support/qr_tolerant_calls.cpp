/*
 * Wraps the decoder's C-style calls so that tests get plain values: each wrapper copies what it
 * needs from the returned buffer and then frees it.
 */
#include "support/qr_tolerant_calls.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qrtest {

using qrscan::QrAttempt;
using qrscan::QrPicture;

Decoded attempt(const QrPicture& p, const QrAttempt& a) {
  Decoded d;
  unsigned char* out = nullptr;
  d.n = qrscan::qr_decode_attempt(p, a, &out, &d.details).length;
  // The copy must come before the free; out starts null, which free accepts.
  if (d.n > 0) d.bytes.assign(out, out + d.n);
  std::free(out);
  return d;
}

Decoded tolerant(const QrPicture& p) {
  Decoded d;
  unsigned char* out = nullptr;
  d.n =
      qr_decode_grey_tolerant_details(p.grey.data(), p.width, p.height, p.width, &out, &d.details);
  if (d.n > 0) d.bytes.assign(out, out + d.n);
  std::free(out);
  return d;
}

int strict(const QrPicture& p) {
  unsigned char* out = nullptr;
  const int n = qr_decode_grey(p.grey.data(), p.width, p.height, p.width, &out);
  std::free(out);
  return n;
}

const QrAttempt& attempt_named(const std::string& name) {
  for (const QrAttempt& a : qrscan::qr_tolerant_attempts()) {
    if (name == a.name) return a;
  }
  ADD_FAILURE() << "no attempt " << name;
  // Static, so the returned reference stays valid after the call.
  static const QrAttempt none{};
  return none;
}

}  // namespace qrtest
