// The measurement geometry: how one measured value was taken (emitter, pickup, aperture,
// illumination) and the name under which the instrument reports it. Concrete kinds are spot
// geometries (one value per sample) and image geometries (one value per pixel). Geometries are
// immutable once shared and are handed around as not_null<shared_ptr<const Geometry>>.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "libs/base/not_null.h"
#include "libs/color/spectrum.h"
#include "libs/measurement/common/serialization_fwd.h"
#include "libs/measurement/geometry/standard_illumination.h"

namespace ov::measurement {

namespace geometry {
class Aperture;
class SampleSource;
}  // namespace geometry

// A standard illumination (possibly unset) or a measured or given illuminant spectrum.
using Illumination = std::variant<StandardIllumination, ov::Spectrum>;

class Geometry : public std::enable_shared_from_this<Geometry> {
public:
    using SourcePtr = ov::not_null<std::shared_ptr<const geometry::SampleSource>>;
    using AperturePtr = ov::not_null<std::shared_ptr<const geometry::Aperture>>;

    Geometry(const std::wstring& name, const Illumination& illumination);
    // Empty name and an unset standard illumination, for the archive reader to fill.
    explicit Geometry(const serialization::UnarchivingKey&);
    virtual ~Geometry();

    virtual std::wstring getName() const;
    virtual void setName(const std::wstring& name);
    // The stored name, ignoring letter case (upper-case mapping of the global locale).
    virtual bool isKnownBy(const std::wstring& name) const;
    virtual std::size_t getRows() const = 0;
    virtual std::size_t getColumns() const = 0;
    virtual bool hasSpatiallyConstantEmitter() const = 0;
    virtual bool hasSpatiallyConstantPickup() const = 0;
    virtual SourcePtr getEmitter(std::size_t row, std::size_t column) const = 0;
    virtual SourcePtr getEmitter() const = 0;
    virtual SourcePtr getPickup(std::size_t row, std::size_t column) const = 0;
    virtual SourcePtr getPickup() const = 0;
    virtual AperturePtr getAperture(std::size_t row, std::size_t column) const = 0;
    virtual AperturePtr getAperture() const = 0;
    virtual Illumination getIllumination() const;
    virtual void setIllumination(const Illumination& illumination);
    // Unset unless the kind belongs to a standard method.
    virtual StandardGeometry getStandard() const;
    // The other kind knows this geometry's name, and the illuminations are the same.
    virtual bool isSameGeometry(const Geometry& other) const;
    virtual bool hasSameIllumination(const Geometry& other) const;
    virtual ov::not_null<std::shared_ptr<Geometry>> clone() const = 0;

protected:
    Geometry(const Geometry&) = default;
    Geometry& operator=(const Geometry&) = default;

    // The Geometry record: version, name, illumination, byte count.
    void archiveGeometryRecord(serialization::Archiver& archiver) const;
    void unarchiveGeometryRecord(serialization::Unarchiver& unarchiver);

    // The geometry as a shared pointer of a derived kind, through its own owner.
    template <class T>
    std::shared_ptr<const T> sharedAs() const {
        return std::dynamic_pointer_cast<const T>(shared_from_this());
    }

private:
    std::wstring name_;
    Illumination illumination_;
};

// Plain equality of two illuminations: the same alternative, the same enumerand, or spectra
// whose vectors have the same lengths and equal elements.
bool isEqualIllumination(const Illumination& a, const Illumination& b);

}  // namespace ov::measurement
