package edtest;

import corvanis.plugin.pagesmith.Document;
import corvanis.plugin.pagesmith.Plugin;
import java.nio.file.Files;
import java.nio.file.Paths;

/** Changes the page twice, then gives up: the editor takes both changes back. */
public class Botch extends Plugin {
  @Override
  public String getName() {
    return "Botch";
  }

  @Override
  public String getCategory() {
    return "Test Tools";
  }

  @Override
  public boolean perform(Document document) throws Exception {
    document.setText(document.getText().replace("quiet words", "BOTCHED words"));
    document.setText(document.getText().replace("BOTCHED words", "BOTCHED TWICE"));
    Files.write(Paths.get(document.getWorkDirectory(), "botched"), new byte[0]);
    return false;
  }
}
