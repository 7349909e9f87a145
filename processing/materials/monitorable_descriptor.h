// What the folder monitor carries: the base of the material descriptors, without data.
#pragma once

namespace Libraries::Monitoring::Descriptor {

class MonitorableDescriptor {
public:
    virtual ~MonitorableDescriptor() = default;
};

}  // namespace Libraries::Monitoring::Descriptor
