package edtest;

import corvanis.plugin.pagesmith.Document;
import corvanis.plugin.pagesmith.Plugin;
import java.nio.file.Files;
import java.nio.file.Paths;

/** Puts the page's quiet words in capitals, then leaves a note where it worked. */
public class Shout extends Plugin {
  @Override
  public String getName() {
    return "Shout";
  }

  @Override
  public String getCategory() {
    return "Test Tools";
  }

  @Override
  public boolean perform(Document document) throws Exception {
    document.setText(document.getText().replace("quiet words", "LOUD WORDS"));
    Files.write(Paths.get(document.getWorkDirectory(), "shouted"), document.getBase().getBytes("UTF-8"));
    return true;
  }
}
