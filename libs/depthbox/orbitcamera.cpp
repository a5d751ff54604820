/*
 * Keeps a camera on a sphere around a target point. Pitch, yaw, distance and target are the state;
 * update() derives the eye and up vectors from them, so whatever alters the state must call it
 * before look() runs. The mouse movements can raise the changed flag, while setTarget and
 * setDistance leave it alone.
 */
#include "orbitcamera.h"

#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
double rad(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}
} // namespace

void OrbitCamera::update()
{
    const double p = rad(m_pitch), y = rad(m_yaw);
    m_eye = {m_target.x + m_distance * std::cos(p) * std::cos(y), m_target.y + m_distance * std::sin(p),
             m_target.z + m_distance * std::cos(p) * std::sin(y)};
    // The derivative of the eye's offset by pitch: a unit vector at right angles to the view line,
    // still usable at a pitch of 90.
    m_up = {-std::sin(p) * std::cos(y), std::cos(p), -std::sin(p) * std::sin(y)};
}

Vec3 OrbitCamera::direction() const
{
    const double p = rad(m_pitch), y = rad(m_yaw);
    return {-std::cos(p) * std::sin(y), -std::sin(p), -std::cos(p) * std::cos(y)};
}

void OrbitCamera::rotate(double dPitch, double dYaw)
{
    m_pitch += dPitch;
    m_yaw += dYaw;
    if (m_yaw > 360)
        m_yaw -= 360;
    if (m_yaw < 0)
        m_yaw += 360;
    update();
    if (std::abs(dPitch) > 0.001 || std::abs(dYaw) > 0.001)
        m_changed = true;
}

void OrbitCamera::pan(double dx, double dy)
{
    // Steps grow with the distance: at distance 10 and yaw 0, dy = 100 moves the target by 1 along
    // x.
    const double s = m_distance / 10, y = rad(m_yaw);
    const double a = (dy * s * std::cos(y) - dx * s * std::sin(y)) / 100;
    const double b = (dy * s * std::sin(y) + dx * s * std::cos(y)) / 100;
    m_target.x += a;
    m_target.z += b;
    // The target goes back to the ground; the eye follows from it.
    m_target.y = 0;
    update();
    m_changed = true;
}

void OrbitCamera::zoom(double k)
{
    // k counts thousandths of the present distance: 100 takes 10 to 11.
    m_distance = std::clamp(m_distance + m_distance * k / 1000, kMinDistance, kMaxDistance);
    update();
    m_changed = true;
}

void OrbitCamera::setTarget(const Vec3 &target)
{
    m_target = target;
    update();
}

void OrbitCamera::setDistance(double distance)
{
    m_distance = distance;
    update();
}

void OrbitCamera::look() const
{
    gluLookAt(m_eye.x, m_eye.y, m_eye.z, m_target.x, m_target.y, m_target.z, m_up.x, m_up.y, m_up.z);
}
