// Returns the last value, or 0 when the vector is empty.
int lastOf(const std::vector<int> &values)
{
    return values.empty() ? 0 : values.back();
}
