// The streaming form of the listings: a visitor that receives the records
// of an answer while it arrives, so that a caller keeps only what it needs.
#pragma once

#include "json/codec.h"
#include "tarnvelo/v2/types.h"

namespace tarnvelo::v2 {

// Receives the records of one listing in the platform's order. What a
// visitor keeps counts only once the listing call has succeeded: a later
// line of the same answer can still fail it.
template <class T>
class RecordVisitor {
 public:
  virtual ~RecordVisitor() = default;
  // The answer starts, or starts over: drop every record handed over
  // before. Called once for every answer the platform gives, so that a
  // request retried after part of an answer arrived counts nothing twice.
  virtual void Reset() = 0;
  // The next record; valid during the call only.
  virtual void Visit(const T& record) = 0;
  // The members that Visit reads, for a visitor that reads few: the others
  // are still checked, and fail the listing as ever, but are left empty.
  // nullptr (the default) stores them all.
  virtual const json::MemberFilter* Reads() const { return nullptr; }
};

using AppVisitor = RecordVisitor<App>;
using AppInstanceVisitor = RecordVisitor<AppInstance>;

// What a visitor that looks for runners reads of an App instance: its name
// and its state.
inline const json::MemberFilter& AppInstanceNameAndState() {
  static const json::MemberFilter filter =
      json::MemberFilter().Keep<AppInstance>("key").Keep<AppInstance>("state").Keep<AppInstanceKey>(
          "name");
  return filter;
}

}  // namespace tarnvelo::v2
