package corvanis.debug;

/** A place in code. */
public abstract class PC {}
