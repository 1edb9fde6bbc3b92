/*
 * Reads a query file, hashes its lines and builds its editor document, checking a cancel flag
 * between the steps. The document's deleter frees it on the thread that owns it.
 */
#include "workspace/queryfileload.h"

#include <QThread>

#include "editor/sqlchangetracker.h"
#include "workspace/queryfile.h"

namespace qrv {

void TDocumentDeleter::operator()(QTextDocument *ADocument) const {
  if (!ADocument) return;
  if (ADocument->thread() == QThread::currentThread())
    delete ADocument;
  else
    ADocument->deleteLater();
}

TLoadedQueryFile LoadQueryFile(const QString &AFileName, const TKxDocumentLook &ALook,
                               const std::atomic<bool> *ACancelled) {
  // A null flag means the load is never cancelled.
  const auto cancelled = [ACancelled] { return ACancelled && ACancelled->load(); };
  TLoadedQueryFile r;
  TQueryFileText content;
  if (!ReadQueryFile(AFileName, content, &r.Error) || cancelled()) return r;
  r.LineBreak = content.LineBreak;
  r.LineHashes = TSqlChangeTracker::LineHashes(content.Text);
  if (cancelled()) return r;
  r.Document.reset(TKxMemo::BuildDocument(content.Text, ALook));
  if (cancelled()) {
    // A cancel that comes after the build still discards the finished document, so Document is set
    // only when Ok is true.
    r.Document.reset();
    return r;
  }
  r.Ok = true;
  return r;
}

}  // namespace qrv
