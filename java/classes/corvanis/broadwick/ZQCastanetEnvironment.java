package corvanis.broadwick;

/** What the push-channel tuner asks about the browser's settings. */
public class ZQCastanetEnvironment {
  public static native boolean _networkEnabled();
  public static native String getHTTPProxyHost();
  public static native int getHTTPProxyPort();
  public static native boolean _trustHTTPProxy();
  public static native boolean _cookiesEnabled();
  public static native boolean _loggingEnabled();
  public static native boolean _profileEnabled();
  public static native String getWorkspaceDir();
}
