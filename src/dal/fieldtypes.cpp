/*
 * Turns FieldType values into their display names and back, and sorts the types into groups: how a
 * value is stored in memory, whether it is binary, whether it is right-aligned, and whether the
 * status bar shows a length or a scale. FieldTypeStatusText builds its text on those groups, and
 * UniqueFieldNames gives each field of a list a name no other field shares.
 */
#include "dal/fieldtypes.h"

#include <QSet>
#include <climits>

namespace qrv::dal {

// Indexed by the enum's numeric value, so the entries must keep exactly the enum's order; a type
// added to the enum needs its name at the same position here.
static const char *const kNames[FieldTypeCount] = {
    "Unknown", "String", "Smallint", "Integer", "Word", "Boolean", "Float", "Currency", "BCD", "Date", "Time",
    "DateTime", "Bytes", "VarBytes", "AutoInc", "Blob", "Memo", "Graphic", "FmtMemo", "ParadoxOle", "DBaseOle",
    "TypedBinary", "Cursor", "FixedChar", "WideString", "Largeint", "ADT", "Array", "Reference", "DataSet",
    "OraBlob", "OraClob", "Variant", "Interface", "IDispatch", "Guid", "TimeStamp", "FMTBcd", "FixedWideChar",
    "WideMemo", "OraTimeStamp", "OraInterval", "LongWord", "Shortint", "Byte", "Extended", "Connection",
    "Params", "Stream", "TimeStampOffset", "Object", "Single"};

QString FieldTypeName(FieldType t) {
  const int i = int(t);
  // A value outside 0..FieldTypeCount-1, which a cast from quint8 can produce, still gets a
  // readable name.
  return i >= 0 && i < FieldTypeCount ? QString::fromLatin1(kNames[i]) : QStringLiteral("Unknown");
}

FieldType FieldTypeFromName(const QString &name) {
  // The match ignores case, so "integer" and "INTEGER" both give Integer; the first matching entry
  // wins and an unmatched name falls through to Unknown.
  for (int i = 0; i < FieldTypeCount; ++i)
    if (name.compare(QLatin1String(kNames[i]), Qt::CaseInsensitive) == 0) return FieldType(i);
  return FieldType::Unknown;
}

StorageKind StorageOf(FieldType t) {
  // Every type not named below falls to Text, so a newly added enum value is held as text until it
  // is listed here.
  switch (t) {
    case FieldType::Boolean: case FieldType::Smallint: case FieldType::Integer: case FieldType::Word:
    case FieldType::AutoInc: case FieldType::Largeint: case FieldType::LongWord: case FieldType::Shortint:
    case FieldType::Byte:
      return StorageKind::Int64;
    case FieldType::Float: case FieldType::Currency: case FieldType::Extended: case FieldType::Single:
      return StorageKind::Double;
    case FieldType::Bytes: case FieldType::VarBytes: case FieldType::Blob: case FieldType::Graphic:
    case FieldType::TypedBinary: case FieldType::OraBlob: case FieldType::ParadoxOle: case FieldType::DBaseOle:
      return StorageKind::Bytes;
    default:
      return StorageKind::Text;
  }
}

bool IsBinaryType(FieldType t) {
  switch (t) {
    case FieldType::Bytes: case FieldType::VarBytes: case FieldType::Blob: case FieldType::Graphic:
    case FieldType::TypedBinary: case FieldType::OraBlob:
      return true;
    default:
      return false;
  }
}

bool IsRightAlignedType(FieldType t) {
  switch (t) {
    case FieldType::Smallint: case FieldType::Integer: case FieldType::Word: case FieldType::Float:
    case FieldType::Currency: case FieldType::BCD: case FieldType::AutoInc: case FieldType::Largeint:
    case FieldType::LongWord: case FieldType::Shortint: case FieldType::Byte: case FieldType::Extended:
    case FieldType::Single:
      return true;
    default:
      return false;
  }
}

bool HasLengthInStatus(FieldType t) {
  switch (t) {
    case FieldType::String: case FieldType::Bytes: case FieldType::VarBytes: case FieldType::Blob:
    case FieldType::Memo: case FieldType::Graphic: case FieldType::FmtMemo: case FieldType::ParadoxOle:
    case FieldType::DBaseOle: case FieldType::TypedBinary: case FieldType::WideString: case FieldType::ADT:
    case FieldType::Array:
      return true;
    default:
      return false;
  }
}

bool HasScaleInStatus(FieldType t) { return t == FieldType::BCD || t == FieldType::FMTBcd; }

QString FieldTypeStatusText(const FieldDef &f) {
  QString s = FieldTypeName(f.type);
  // Only a size of 1 or more is shown, so a String with size 0 reads just "String"; a BCD with
  // scale 2 gives "BCD (X, 2)".
  if (HasLengthInStatus(f.type)) {
    if (f.size == INT_MAX) s += QStringLiteral(" (MAX)");
    else if (f.size >= 1) s += QStringLiteral(" (%1)").arg(f.size);
  } else if (HasScaleInStatus(f.type)) {
    s += QStringLiteral(" (X, %1)").arg(f.scale);
  }
  return s;
}

QStringList UniqueFieldNames(const FieldDefs &fields) {
  QStringList names;
  names.reserve(fields.size());
  QSet<QString> used;  // case-folded
  // Traced: names "id", "ID" and an empty third name give "id", "ID_1", "Column3"; a later field
  // already named "ID_1" then becomes "ID_1_1", because suffixes are always tried from 1 on the
  // field's own name until the case-folded result is unused.
  for (int i = 0; i < fields.size(); ++i) {
    const QString base = fields[i].name.isEmpty() ? QStringLiteral("Column%1").arg(i + 1) : fields[i].name;
    QString n = base;
    for (int k = 1; used.contains(n.toCaseFolded()); ++k) n = QStringLiteral("%1_%2").arg(base).arg(k);
    used.insert(n.toCaseFolded());
    names.append(n);
  }
  return names;
}

}  // namespace qrv::dal
