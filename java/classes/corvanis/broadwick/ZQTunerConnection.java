package corvanis.broadwick;

import java.io.IOException;
import java.io.InputStream;

/**
 * What the tuner fetched, fed into the network-library load numbered ce:
 * response headers, blocks of data, a redirection, and its end (the end of
 * the data, an error, or a status that ends it). Each step runs on the
 * browser thread in the order the steps were taken; a block is put into
 * the load before the next is read (doneInput).
 */
public class ZQTunerConnection implements Runnable {
  protected int ce;
  protected String url;
  protected InputStream in;
  protected byte[] buf = new byte[8192];
  protected int len;

  private boolean taken;
  private volatile boolean stopped;
  private Thread thread;

  public ZQTunerConnection(int ce, String url) {
    this.ce = ce;
    this.url = url;
    initConnection();
  }

  /** Reads in to its end into the load; a failed read ends it as an error. */
  @Override public void run() {
    synchronized (this) {
      thread = Thread.currentThread();
    }
    try {
      while (!stopped && in != null) {
        int n = in.read(buf, 0, buf.length);
        if (n < 0) break;
        if (n == 0) continue;
        synchronized (this) {
          len = n;
          taken = false;
        }
        processInput();
        synchronized (this) {
          while (!taken && !stopped) wait();
        }
      }
      if (!stopped) processEOF();
    } catch (IOException e) {
      if (!stopped) processError(e.getMessage());
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    } finally {
      close();
    }
  }

  public boolean cancelled() {
    return stopped;
  }

  /** Stops reading; the load is ended by whoever stops it. */
  public void stopThread() {
    stopped = true;
    synchronized (this) {
      notifyAll();
      if (thread != null) thread.interrupt();
    }
  }

  public void cancel() {
    stopThread();
  }

  public void close() {
    InputStream s = in;
    if (s == null) return;
    try {
      s.close();
    } catch (IOException e) {
      // closed either way
    }
  }

  public void cancelInput() {
    stopThread();
  }

  /** The load took buf's len bytes. */
  public synchronized void doneInput() {
    taken = true;
    notifyAll();
  }

  protected native void initConnection();

  protected native void processMimeHeader(String name, String value);

  protected native void processInput();

  protected native void processRedirect(String address);

  protected native void processError(String message);

  protected native void processStatus(String text);

  protected native void processEOF();
}
