// Forward declarations of the archive types that the measurement classes name in their
// interfaces, so that their headers stay free of the archive templates.
#pragma once

namespace ov::serialization {
class Archiver;
class Unarchiver;
class UnarchivingKey;
}  // namespace ov::serialization
