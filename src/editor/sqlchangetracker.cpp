/*
 * Keeps one hash per line of the memo's document and, on each contentsChange, turns the reported
 * character range into an Edit (first line, last line before and after) queued in FPending,
 * updating the hashes to match. When the memo signals change tracking, the queued edits become
 * AddChangedLine and DeleteChangedLine calls, then Changed() is emitted. A set of the whole text
 * (undo disabled) only resyncs the hashes and marks the record for clearing at the next tracking
 * event. A replaced document gets the signal connected again and takes the precomputed hashes when
 * their count fits.
 */
#include "editor/sqlchangetracker.h"

#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>

#include "library/kxmemo.h"

namespace qrv {

TSqlChangeTracker::TSqlChangeTracker(TKxMemo *AMemo) : QObject(AMemo), FMemo(AMemo) {
  resync();
  // The hashes are taken before connecting, so the first reported change compares against the text
  // as it was.
  connect(AMemo->document(), &QTextDocument::contentsChange, this, &TSqlChangeTracker::contentsChange);
  connect(AMemo, &TKxMemo::OnChangeTracking, this, &TSqlChangeTracker::changeTracking);
  connect(AMemo, &TKxMemo::documentReplaced, this, &TSqlChangeTracker::documentReplaced);
}

static size_t HashOf(QStringView ALine) { return qHash(ALine); }

size_t TSqlChangeTracker::lineHash(int ALine) const {
  return HashOf(FMemo->document()->findBlockByNumber(ALine).text());
}

std::vector<size_t> TSqlChangeTracker::LineHashes(QStringView AText) {
  std::vector<size_t> r;
  qsizetype from = 0;
  for (qsizetype i = 0; i < AText.size(); ++i) {
    // The characters at which a document starts a new line.
    const char16_t c = AText[i].unicode();
    if (c == u'\n' || c == u'\r' || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1) {
      r.push_back(HashOf(AText.mid(from, i - from)));
      from = i + 1;
    }
  }
  // The piece after the last separator is pushed even when empty, so "a\n" gives two hashes and ""
  // gives one, as many as a document has blocks.
  r.push_back(HashOf(AText.mid(from)));
  return r;
}

void TSqlChangeTracker::documentReplaced() {
  const QTextDocument *doc = FMemo->document();
  // UniqueConnection keeps a second documentReplaced for the same document from delivering each
  // change twice.
  connect(doc, &QTextDocument::contentsChange, this, &TSqlChangeTracker::contentsChange, Qt::UniqueConnection);
  FPending.clear();
  FLoaded = false;
  // Hashes worked out elsewhere are taken only when their count matches, e.g. 120 hashes for 120
  // blocks; clearing them afterwards keeps them from being applied to a later document.
  if (FNextHashes.size() == size_t(doc->blockCount()))
    FHashes = std::move(FNextHashes);
  else
    resync();
  FNextHashes.clear();
  FMemo->ClearChangedLines();
  emit Changed();
}

void TSqlChangeTracker::resync() {
  const QTextDocument *doc = FMemo->document();
  FHashes.clear();
  FHashes.reserve(size_t(doc->blockCount()));
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) FHashes.push_back(HashOf(b.text()));
}

void TSqlChangeTracker::contentsChange(int AFrom, int ARemoved, int AAdded) {
  Q_UNUSED(ARemoved);
  const QTextDocument *doc = FMemo->document();
  if (!doc->isUndoRedoEnabled()) {
    // The whole text was set (a file loaded, a script put in): nothing the user changed.
    FLoaded = true;
    FPending.clear();
    resync();
    return;
  }
  const int count = doc->blockCount();
  const int delta = count - int(FHashes.size());
  // The last position the text holds; both ends of the edit are clamped to it so findBlock always
  // gets a position inside the text.
  const int last = std::max(0, doc->characterCount() - 1);
  Edit e;
  e.Line = doc->findBlock(std::clamp(AFrom, 0, last)).blockNumber();
  e.NewLast = std::max(e.Line, doc->findBlock(std::clamp(AFrom + AAdded, 0, last)).blockNumber());
  e.OldLast = e.NewLast - delta;
  if (e.Line < 0 || e.OldLast < e.Line || e.OldLast >= int(FHashes.size())) {
    // A report that does not fit the text as last seen: take the text anew, record the reported lines.
    e.OldLast = e.Line;
    resync();
    FPending.append(e);
    return;
  }
  const auto first = FHashes.begin() + e.Line;
  std::vector<size_t> now;
  now.reserve(size_t(e.NewLast - e.Line + 1));
  QTextBlock b = doc->findBlockByNumber(e.Line);
  for (int l = e.Line; l <= e.NewLast && b.isValid(); ++l, b = b.next()) now.push_back(HashOf(b.text()));
  if (delta == 0) {
    e.SameCount = true;
    for (int l = e.Line; l <= e.NewLast && size_t(l - e.Line) < now.size(); ++l)
      if (FHashes[size_t(l)] != now[size_t(l - e.Line)]) e.Differing.push_back(l);
  }
  // Old lines Line..OldLast give way to the new ones, so FHashes keeps one entry per block for the
  // next report.
  FHashes.erase(first, FHashes.begin() + e.OldLast + 1);
  FHashes.insert(FHashes.begin() + e.Line, now.begin(), now.end());
  FPending.append(std::move(e));
}

void TSqlChangeTracker::changeTracking() {
  // The queue is emptied before any call into the memo, so edits reported while recording wait for
  // the next event.
  const QList<Edit> edits = std::exchange(FPending, {});
  if (std::exchange(FLoaded, false)) FMemo->ClearChangedLines();
  // While suspended the edits are dropped, yet Changed() is still emitted.
  if (!FSuspended) {
    for (const Edit &e : edits) {
      const int d = e.NewLast - e.OldLast;
      if (d > 0) {
        FMemo->AddChangedLine(e.OldLast, d, true);
        if (e.NewLast - d > e.Line) FMemo->AddChangedLine(e.Line, e.NewLast - e.Line, false);
      } else if (d < 0) {
        FMemo->DeleteChangedLine(e.NewLast, -d);
        FMemo->AddChangedLine(e.Line, e.NewLast - e.Line, false);
      } else if (!e.SameCount) {
        FMemo->AddChangedLine(e.Line, e.NewLast - e.Line, false);
      } else {
        // Same line count: only the lines whose text differs.
        for (int l : e.Differing) FMemo->AddChangedLine(l, 0, false);
      }
    }
  }
  emit Changed();
}

void TSqlChangeTracker::Saved() {
  FMemo->ClearChangedLines();
  emit Changed();
}

}  // namespace qrv
