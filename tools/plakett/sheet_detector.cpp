#include "sheet_detector.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace SheetDetector {

namespace {

// The picture is examined at this long side: enough for the outline of a
// sheet, and quick.
constexpr int workingLongSide = 640;
// Smallest quadrilateral considered, as a share of the picture.
constexpr double smallestShare = 0.02;
// Brightness step (0..255, after a 5×5 blur) across the outline that counts
// as a clear edge. It is measured at two distances inside and outside the
// outline: a sheet's edge is a step, a line printed on the sheet is not.
constexpr double edgeStep = 10;
constexpr double nearReach = 4;
constexpr double farReach = 9;
// Distance between samples along the outline, in working pixels.
constexpr double sampleSpacing = 4;
// The measure is raised to this power so that the default threshold of 0.5
// falls where generated photos (bench/plakett_calibration) separate sheets
// from backgrounds best: a measure of 0.6.
constexpr double calibration = 1.36;

using Quad = std::vector<cv::Point>;

std::optional<Quad> quadrilateralOf(const std::vector<cv::Point>& hull)
{
    const double perimeter = cv::arcLength(hull, true);
    for (double share : { 0.01, 0.02, 0.03, 0.05, 0.08 }) {
        Quad approx;
        cv::approxPolyDP(hull, approx, share * perimeter, true);
        if (approx.size() == 4 && cv::isContourConvex(approx))
            return approx;
        if (approx.size() < 4)
            break;
    }
    return std::nullopt;
}

// Quadrilaterals among the outlines of a binary picture: each outline, and
// its convex hull, simplified to four corners when it has that shape.
// `holes` takes inner outlines too (a sheet inside a ring of edges).
void collect(const cv::Mat& binary, double minimumArea, bool holes, std::vector<Quad>& quads)
{
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(binary, contours, holes ? cv::RETR_LIST : cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    for (const auto& contour : contours) {
        if (contour.size() < 4 || std::abs(cv::contourArea(contour)) < minimumArea / 2)
            continue;
        std::vector<cv::Point> hull;
        cv::convexHull(contour, hull);
        if (hull.size() < 4 || cv::contourArea(hull) < minimumArea)
            continue;
        for (const std::vector<cv::Point>* outline : std::array<const std::vector<cv::Point>*, 2> { &hull, &contour }) {
            if (auto quad = quadrilateralOf(*outline); quad && cv::contourArea(*quad) >= minimumArea)
                quads.push_back(*quad);
        }
    }
}

// 1 for corner angles between 45° and 135°, falling to 0 at 20° and 160°.
double shapeFactor(const Quad& quad)
{
    double factor = 1;
    for (size_t i = 0; i < 4; ++i) {
        const cv::Point2d a = quad[(i + 3) % 4], b = quad[i], c = quad[(i + 1) % 4];
        const cv::Point2d u = a - b, v = c - b;
        const double lengths = std::hypot(u.x, u.y) * std::hypot(v.x, v.y);
        if (lengths <= 0)
            return 0;
        const double angle = std::acos(std::clamp(u.dot(v) / lengths, -1.0, 1.0)) * 180 / CV_PI;
        double f = 1;
        if (angle < 45)
            f = std::max(0.0, (angle - 20) / 25);
        else if (angle > 135)
            f = std::max(0.0, (160 - angle) / 25);
        factor = std::min(factor, f);
    }
    return factor;
}

double meanAround(const cv::Mat& gray, cv::Point2d at)
{
    const int x = int(std::lround(at.x)), y = int(std::lround(at.y));
    double sum = 0;
    int count = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int px = std::clamp(x + dx, 0, gray.cols - 1), py = std::clamp(y + dy, 0, gray.rows - 1);
            sum += gray.at<uchar>(py, px);
            ++count;
        }
    return sum / count;
}

// Paper is close to neutral: 1 up to a mean saturation of 60 (of 255)
// inside the outline, falling to 0 at 110.
double paperFactor(const Quad& quad, const cv::Mat& saturation)
{
    cv::Mat mask = cv::Mat::zeros(saturation.size(), CV_8UC1);
    cv::fillConvexPoly(mask, quad, cv::Scalar(255));
    const double mean = cv::mean(saturation, mask)[0];
    return std::clamp((110 - mean) / 50, 0.0, 1.0);
}

double confidenceOf(const Quad& quad, const cv::Mat& blurred, const cv::Mat& saturation)
{
    cv::Point2d centre(0, 0);
    for (const cv::Point& p : quad)
        centre += cv::Point2d(p);
    centre *= 0.25;
    auto inside = [&](cv::Point2d p) { return p.x >= 0 && p.y >= 0 && p.x <= blurred.cols - 1 && p.y <= blurred.rows - 1; };

    int total = 0, measured = 0, brighter = 0;
    for (size_t i = 0; i < 4; ++i) {
        const cv::Point2d a = quad[i], b = quad[(i + 1) % 4];
        const cv::Point2d along = b - a;
        const double length = std::hypot(along.x, along.y);
        if (length <= 0)
            continue;
        cv::Point2d normal(along.y / length, -along.x / length);
        if (normal.dot((a + b) * 0.5 - centre) < 0)
            normal = -normal; // outward
        const int samples = std::max(8, int(length / sampleSpacing));
        for (int s = 0; s < samples; ++s) {
            // Corners are left out: there the two sides' bands overlap.
            const double t = 0.08 + 0.84 * (s + 0.5) / samples;
            const cv::Point2d on = a + along * t;
            const cv::Point2d inNear = on - normal * nearReach, inFar = on - normal * farReach;
            const cv::Point2d outNear = on + normal * nearReach, outFar = on + normal * farReach;
            ++total;
            if (!inside(inFar) || !inside(outFar))
                continue;
            ++measured;
            const double step = std::min(meanAround(blurred, inNear), meanAround(blurred, inFar))
                - std::max(meanAround(blurred, outNear), meanAround(blurred, outFar));
            if (step >= edgeStep)
                ++brighter;
        }
    }
    if (total == 0 || measured == 0)
        return 0;
    // The sheet is lighter than what it lies on along its whole outline.
    const double edge = double(brighter) / measured;
    // A sheet cut by the picture's border on more than a quarter of its
    // outline is a guess: the border may be all that bounds it.
    const double coverage = std::min(1.0, measured / (0.75 * total));
    return std::clamp(edge * coverage * shapeFactor(quad) * paperFactor(quad, saturation), 0.0, 1.0);
}

} // namespace

std::optional<Sheet> detect(const QImage& picture)
{
    if (picture.isNull() || picture.width() < 8 || picture.height() < 8)
        return std::nullopt;
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    const cv::Mat full(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()),
                       size_t(rgb.bytesPerLine()));
    cv::Mat colour;
    const double factor = double(workingLongSide) / std::max(full.cols, full.rows);
    if (factor < 1)
        cv::resize(full, colour, cv::Size(), factor, factor, cv::INTER_AREA);
    else
        colour = full.clone();
    cv::Mat gray, hsv, saturation;
    cv::cvtColor(colour, gray, cv::COLOR_RGB2GRAY);
    cv::cvtColor(colour, hsv, cv::COLOR_RGB2HSV);
    cv::extractChannel(hsv, saturation, 1);

    cv::Mat blurred;
    cv::GaussianBlur(gray, blurred, cv::Size(5, 5), 0);
    const double minimumArea = smallestShare * gray.cols * gray.rows;

    std::vector<Quad> quads;
    cv::Mat binary;
    cv::threshold(blurred, binary, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    cv::morphologyEx(binary, binary, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    collect(binary, minimumArea, false, quads);
    // Light and nearly neutral: paper, apart from coloured things as bright.
    cv::Mat paper = binary & (saturation < 50);
    cv::morphologyEx(paper, paper, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    collect(paper, minimumArea, false, quads);
    cv::Mat edges;
    cv::Canny(blurred, edges, 15, 45);
    cv::dilate(edges, edges, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
    collect(edges, minimumArea, true, quads);
    if (quads.empty())
        return std::nullopt;

    std::vector<double> confidences;
    for (const Quad& quad : quads)
        confidences.push_back(confidenceOf(quad, blurred, saturation));

    // The most convincing quadrilateral, unless a larger one that encloses it
    // is convincing too: a sheet rather than a frame printed on it, or than
    // the part of it outside a shadow.
    size_t chosen = 0;
    for (size_t i = 1; i < quads.size(); ++i)
        if (confidences[i] > confidences[chosen])
            chosen = i;
    auto encloses = [&](const Quad& outer, const Quad& inner) {
        for (const cv::Point& p : inner)
            if (cv::pointPolygonTest(outer, cv::Point2f(p), true) < -3)
                return false;
        return true;
    };
    const double best = confidences[chosen];
    double chosenArea = cv::contourArea(quads[chosen]);
    const Quad bestQuad = quads[chosen];
    for (size_t i = 0; i < quads.size(); ++i) {
        const double area = cv::contourArea(quads[i]);
        if (area > chosenArea && confidences[i] >= std::max(0.5, best - 0.35) && encloses(quads[i], bestQuad)) {
            chosen = i;
            chosenArea = area;
        }
    }

    // Corners in order: top left (smallest x + y), bottom right (largest),
    // top right (smallest y − x), bottom left (largest y − x).
    Quad q = quads[chosen];
    auto byKey = [&](auto key, bool smallest) {
        return *std::min_element(q.begin(), q.end(), [&](const cv::Point& a, const cv::Point& b) {
            return smallest ? key(a) < key(b) : key(a) > key(b);
        });
    };
    const cv::Point tl = byKey([](const cv::Point& p) { return p.x + p.y; }, true);
    const cv::Point br = byKey([](const cv::Point& p) { return p.x + p.y; }, false);
    const cv::Point tr = byKey([](const cv::Point& p) { return p.y - p.x; }, true);
    const cv::Point bl = byKey([](const cv::Point& p) { return p.y - p.x; }, false);
    auto normalised = [&](const cv::Point& p) {
        return QPointF(std::clamp(double(p.x) / (gray.cols - 1), 0.0, 1.0),
                       std::clamp(1.0 - double(p.y) / (gray.rows - 1), 0.0, 1.0));
    };
    Sheet sheet;
    sheet.confidence = float(std::pow(confidences[chosen], calibration));
    sheet.corners = { normalised(tl), normalised(tr), normalised(br), normalised(bl) };
    return sheet;
}

} // namespace SheetDetector
