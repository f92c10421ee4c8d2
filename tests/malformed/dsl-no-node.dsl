net n
{
};
