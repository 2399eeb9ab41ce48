#include "metafile.h"

namespace crossfade {

ErrorKind MetafileFaultKind(MetafileFault fault)
{
    // One message for every cause: the user learns that the picture cannot be shown; which
    // check refused it matters to tests and to whoever reads a fuzzing report.
    switch (fault) {
    case MetafileFault::BadRecordType:
    case MetafileFault::BadHeaderSize:
    case MetafileFault::BadSignature:
    case MetafileFault::BadType:
    case MetafileFault::BadVersion:
    case MetafileFault::BadUnitsPerInch:
    case MetafileFault::BadFrame:
    case MetafileFault::BadRecord:
    case MetafileFault::Truncated:
    case MetafileFault::TooLarge:
    case MetafileFault::ConverterMissing:
    case MetafileFault::ConverterFailed:
    case MetafileFault::ConverterTimedOut:
    case MetafileFault::BadOutput: return ErrorKind::InvalidMetafile;
    }
    return ErrorKind::InvalidMetafile;
}

MetafileError::MetafileError(MetafileFault fault)
    : PlatformError(PlatformError::Of(MetafileFaultKind(fault))), m_fault(fault)
{
}

}  // namespace crossfade
