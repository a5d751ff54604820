#pragma once
// The camera that circles a target point. Angles in degrees, lengths in metres, in the scene's
// own axes: x to the west, y up, z to the north.
struct Vec3
{
    double x = 0, y = 0, z = 0;
};

class OrbitCamera
{
public:
    static constexpr double kMinDistance = 0.1;
    static constexpr double kMaxDistance = 1000.0;

    OrbitCamera() { update(); }

    void rotate(double dPitch, double dYaw);
    void pan(double dx, double dy);
    void zoom(double k);
    // Sets the model-view matrix from eye, target and up (needs a current context).
    void look() const;

    double yaw() const { return m_yaw; }
    double pitch() const { return m_pitch; }
    double distance() const { return m_distance; }
    double fieldOfView() const { return m_fov; }
    Vec3 target() const { return m_target; }
    Vec3 eye() const { return m_eye; }
    Vec3 up() const { return m_up; }
    Vec3 direction() const;
    bool changed() const { return m_changed; }
    void clearChanged() { m_changed = false; }
    void markChanged() { m_changed = true; }

    // For the compass, which looks from a fixed distance at the origin with the same angles.
    void setTarget(const Vec3 &target);
    void setDistance(double distance);

private:
    void update();

    double m_yaw = 0;
    double m_pitch = 31;
    double m_distance = 10;
    double m_fov = 45;
    Vec3 m_target;
    Vec3 m_eye;
    Vec3 m_up;
    bool m_changed = true;
};
