#pragma once
// Loading a query file for a tab without holding up the window: reading, decoding, cutting the text into
// the lines of a text document laid out for the tab's editor, and hashing those lines for the change
// record all happen here, on whatever thread calls; the window thread only takes the finished document
// over (TKxMemo::SetDocument). No widgets, no tabs.
#include <QString>
#include <QTextDocument>
#include <atomic>
#include <memory>
#include <vector>

#include "library/kxmemo.h"

namespace qrv {

// Deletes a document on its own thread: at once when that is the calling thread, else through its
// thread's event loop.
struct TDocumentDeleter {
  void operator()(QTextDocument *ADocument) const;
};
using TDocumentPtr = std::unique_ptr<QTextDocument, TDocumentDeleter>;

struct TLoadedQueryFile {
  bool Ok = false;
  QString Error;
  QString LineBreak = QStringLiteral("\n");  // the break the file used, kept for writing it back
  TDocumentPtr Document;                     // the text, lines at the file's breaks
  std::vector<size_t> LineHashes;            // per line, for TSqlChangeTracker::SetNextLineHashes
};

// Reads AFileName (ReadQueryFile) and builds its document for an editor of ALook. When ACancelled is set
// meanwhile the work stops after its current step and no document is returned (Ok stays false).
TLoadedQueryFile LoadQueryFile(const QString &AFileName, const TKxDocumentLook &ALook,
                               const std::atomic<bool> *ACancelled = nullptr);

// Files of this size or more, and anything that is not a regular file (a pipe gives its text only as
// its writer sends it), are loaded off the window thread.
constexpr qint64 kBackgroundLoadSize = 1024 * 1024;

}  // namespace qrv
