#include "processing/utils/convex_hull.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

namespace KORVELT::utils {

namespace {

// One qhull run with its own state. The state is released on every path out, a thrown
// exception included.
class QhullRun {
public:
    QhullRun() { qh_zero(&qh_, stderr); }
    ~QhullRun() {
        qh_freeqhull(&qh_, !qh_ALL);
        int curlong = 0;
        int totlong = 0;
        qh_memfreeshort(&qh_, &curlong, &totlong);
        if (curlong != 0 || totlong != 0) std::cout << "warn: qhull failed to free all mem\n";
    }
    QhullRun(const QhullRun&) = delete;
    QhullRun& operator=(const QhullRun&) = delete;

    qhT* get() { return &qh_; }

    void run(std::vector<double>& coordinates, int dim, int count, const char* options) {
        std::string flags(options);
        const int exitCode =
            qh_new_qhull(&qh_, dim, count, coordinates.data(), False, flags.data(), nullptr, stderr);
        if (exitCode != 0) throw std::runtime_error("qhull failed");
    }

    // qhull reports errors of later calls by a long jump to the state's exit buffer, which only
    // qh_new_qhull sets up itself.
    void triangulate() {
        const int exitCode = setjmp(qh_.errexit);
        if (exitCode == 0) {
            qh_.NOerrexit = False;
            qh_triangulate(&qh_);
        }
        qh_.NOerrexit = True;
        if (exitCode != 0) throw std::runtime_error("qhull failed");
    }

private:
    qhT qh_;
};

int pointCount(const std::vector<double>& points, int dim, int needed) {
    if (dim < 1) throw std::invalid_argument("invalid point set");
    const std::size_t n = points.size() / static_cast<std::size_t>(dim);
    if (n <= static_cast<std::size_t>(needed) || n > static_cast<std::size_t>(INT32_MAX))
        throw std::invalid_argument("invalid point set");
    // qhull has no answer for a NaN or infinite coordinate: it dereferences a facet it never made.
    for (std::size_t i = 0; i < n * static_cast<std::size_t>(dim); ++i)
        if (!std::isfinite(points[i])) throw std::invalid_argument("invalid point set");
    return static_cast<int>(n);
}

// Writes at most `slot` indices from `start`; a facet with another vertex count is reported
// and keeps its slot size.
void writeVertices(qhT* qh, facetT* facet, bool swapFirstTwo, std::int32_t* out, int slot) {
    const int count = qh_setsize(qh, facet->vertices);
    if (count != slot) std::cout << "warn: degenerate facet\n";
    const int n = count < slot ? count : slot;
    for (int i = 0; i < n; ++i) {
        int k = i;
        if (swapFirstTwo && i < 2 && count >= 2) k = 1 - i;
        auto* vertex = static_cast<vertexT*>(SETelem_(facet->vertices, k));
        out[i] = static_cast<std::int32_t>(qh_pointid(qh, vertex->point));
    }
}

}  // namespace

void convexHull(const std::vector<double>& points, int dim, std::vector<std::int32_t>& facets) {
    const int n = pointCount(points, dim, dim);
    std::vector<double> copy(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(n) * dim);
    QhullRun qhull;
    qhull.run(copy, dim, n, "qhull QJ Qci Tc");
    qhT* qh = qhull.get();
    const std::size_t slots = static_cast<std::size_t>(qh->num_facets);
    facets.resize(static_cast<std::size_t>(dim) * slots);
    std::size_t index = 0;
    for (facetT* facet = qh->facet_list; facet != nullptr && facet->next != nullptr; facet = facet->next) {
        if (!facet->simplicial) throw std::runtime_error("non-simplicial facet");
        if (index >= slots) break;  // never beyond the facets counted
        // The orientation flag makes every facet list its vertices the same way round.
        writeVertices(qh, facet, facet->toporient, facets.data() + index * static_cast<std::size_t>(dim), dim);
        ++index;
    }
}

void delaunayTriangulation(const std::vector<double>& points, int dim, std::vector<std::int32_t>& simplices) {
    const int n = pointCount(points, dim, dim + 1);
    std::vector<double> copy(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(n) * dim);
    QhullRun qhull;
    // Qz adds a point at infinity so that cocircular or cospherical input (a square) still has
    // an initial simplex; it changes no lower facet, so other input triangulates as before.
    qhull.run(copy, dim, n, dim <= 3 ? "qhull d Qt Qbb Qc Qz Pp" : "qhull d Qt Qbb Qc Qx Pp");
    qhull.triangulate();
    qhT* qh = qhull.get();
    std::size_t count = 0;
    for (facetT* facet = qh->facet_list; facet != nullptr && facet->next != nullptr; facet = facet->next) {
        if (!facet->simplicial) throw std::runtime_error("non-simplicial facet");
        if (!facet->upperdelaunay) ++count;
    }
    const std::size_t slot = static_cast<std::size_t>(dim) + 1;
    simplices.resize(slot * count);
    std::size_t index = 0;
    for (facetT* facet = qh->facet_list; facet != nullptr && facet->next != nullptr; facet = facet->next) {
        if (facet->upperdelaunay) continue;
        if (index >= count) break;
        writeVertices(qh, facet, false, simplices.data() + index * slot, static_cast<int>(slot));
        ++index;
    }
}

}  // namespace KORVELT::utils
