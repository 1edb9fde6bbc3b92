#pragma once
// Small text helpers shared by the per-system DDL query builders.
#include <QString>
#include <QStringList>
#include <initializer_list>

#include "core/scripttext.h"
#include "dal/applyupdates.h"
#include "dal/dalutil.h"

namespace qrv::ddlsql {

inline const QString kCrLf = QStringLiteral("\r\n");

// The text with each "%s" replaced by the next argument, in one pass: what an argument brings in is
// never read as a place for another.
inline QString Fill(const QString &pattern, std::initializer_list<QString> args) {
  QString out;
  out.reserve(pattern.size() + 64);
  auto next = args.begin();
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] == u's' && next != args.end()) {
      out += *next++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// "{$CMD DELIMITER}" and a line break: the cut between two statements of a query.
inline QString Delimiter() { return CommandDelimiterMarker() + kCrLf; }

// A name quoted as an identifier of the system ([x]]y], "x""y", `x``y`).
inline QString Ident(const char *driverId, const QString &name) {
  return dal::QuoteIdentifier(QString::fromLatin1(driverId), name);
}

// A standard string literal: quotes doubled.
inline QString Lit(const QString &text) { return dal::SqlQuoted(text); }

}  // namespace qrv::ddlsql
