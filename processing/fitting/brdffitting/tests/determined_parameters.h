// Whether samples determine a parameter: the change of their rendering by a 1 % step of the
// parameter, less what the best compensating change of the other parameters undoes.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include <Eigen/Dense>

namespace KORVELT::fitting::brdffitting::test {

// The change of the rendering by a 1 % step of every parameter, one column each; the channel
// whose values judge a parameter (-1 for all).
struct Sensitivity {
    Eigen::MatrixXd columns;  // values x parameters, relative to the norm of the rendering
    std::vector<int> channels;
};

// What is left of a parameter's change after the best compensating change of all the others,
// as relative RMS of the rendering it judges: a change the others can undo is no evidence.
// Colour parameters act on one channel each, so they are judged on that channel alone.
inline double unexplainedChange(const Sensitivity& s, std::size_t j, const std::vector<std::vector<float>>& rendered) {
    const std::size_t channels = rendered.front().size();
    const int channel = s.channels[j];
    std::vector<Eigen::Index> rows;
    double norm = 0.0;
    for (std::size_t i = 0; i < rendered.size(); ++i)
        for (std::size_t c = 0; c < channels; ++c)
            if (channel < 0 || static_cast<int>(c) == channel) {
                rows.push_back(static_cast<Eigen::Index>(i * channels + c));
                norm += static_cast<double>(rendered[i][c]) * rendered[i][c];
            }
    Eigen::MatrixXd others(static_cast<Eigen::Index>(rows.size()), s.columns.cols() - 1);
    Eigen::VectorXd own(static_cast<Eigen::Index>(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        own(static_cast<Eigen::Index>(r)) = s.columns(rows[r], static_cast<Eigen::Index>(j));
        for (Eigen::Index k = 0, o = 0; k < s.columns.cols(); ++k)
            if (k != static_cast<Eigen::Index>(j)) others(static_cast<Eigen::Index>(r), o++) = s.columns(rows[r], k);
    }
    Eigen::VectorXd left = own;
    if (others.cols() > 0)
        left = own - others * others.completeOrthogonalDecomposition().solve(own);
    return left.norm() / std::sqrt(std::max(norm, 1e-30));
}

// The change of a rendering by one step of every parameter, one column each: `step(copy, j)`
// moves parameter j of a copy of `base` by its step (1 % for a scalar), `render` renders a
// parameter set as values by reading and channel, as `rendered` holds those of `base`;
// `channels[j]` is the channel that judges parameter j (-1 for all).
template <typename Parameters, typename Step, typename Render>
Sensitivity sensitivityOf(const Parameters& base, std::size_t count, Step step, Render render,
                          const std::vector<std::vector<float>>& rendered, std::vector<int> channels) {
    const std::size_t width = rendered.empty() ? 0 : rendered.front().size();
    Sensitivity out;
    out.columns = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(rendered.size() * width),
                                        static_cast<Eigen::Index>(count));
    for (std::size_t j = 0; j < count; ++j) {
        Parameters changed = base;
        step(changed, j);
        const std::vector<std::vector<float>> r = render(changed);
        for (std::size_t i = 0; i < rendered.size(); ++i)
            for (std::size_t c = 0; c < width; ++c)
                out.columns(static_cast<Eigen::Index>(i * width + c), static_cast<Eigen::Index>(j)) =
                    static_cast<double>(r[i][c]) - rendered[i][c];
    }
    out.channels = std::move(channels);
    return out;
}

}  // namespace KORVELT::fitting::brdffitting::test
