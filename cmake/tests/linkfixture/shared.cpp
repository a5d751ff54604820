// Returns the constant 1 and depends on no other state.
int sharedHelper()
{
    return 1;
}
