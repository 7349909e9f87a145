// The data-stream form of material descriptors and descriptor lists (only kind and origin are
// written), and the Qt meta types under which both pointer types travel.
#pragma once

#include "processing/materials/material_descriptor.h"

class QDataStream;

namespace Libraries::Materials::Descriptor {

// The writers throw std::invalid_argument for an empty descriptor, an empty list or a list that
// holds an empty descriptor: the form has no record for "nothing".
QDataStream& operator<<(QDataStream& stream, const MaterialDescriptorPtr& descriptor);
QDataStream& operator>>(QDataStream& stream, MaterialDescriptorPtr& descriptor);
QDataStream& operator<<(QDataStream& stream, const MaterialDescriptorListPtr& list);
QDataStream& operator>>(QDataStream& stream, MaterialDescriptorListPtr& list);

// Registers "Libraries::Materials::Descriptor::MaterialDescriptorPtr" and
// "Libraries::Materials::Descriptor::MaterialDescriptorListPtr" with their stream operations;
// safe to call more than once and from any thread.
void registerMaterialDescriptorMetaTypes();

}  // namespace Libraries::Materials::Descriptor
