// The whole class tree of AxF nodes, for code that works with any family.
#pragma once

#include "axf/nodes/material_node.h"
#include "axf/nodes/measurement_nodes.h"
#include "axf/nodes/node_class_model.h"
#include "axf/nodes/regular_nodes.h"
#include "axf/nodes/representation_nodes.h"
#include "axf/nodes/resource_nodes.h"
